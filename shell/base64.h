#pragma once
// Base64 (the standard alphabet "A"-"Z", "a"-"z", "0"-"9", "+", "/", "=" as pad) for binary data
// carried inside XML attributes and texts. The encoder writes one unbroken line.

#include <cstddef>
#include <string>

std::string base64_encode(const unsigned char* data, size_t n);

// Decodes the text into bytes (which may hold zero bytes). Accepts exactly what the encoder writes,
// and also a last group of two or three characters without its pad. Refuses (returns false and
// leaves bytes empty) any character outside the alphabet, blanks and line breaks included, a last
// group of a single character, and a "=" anywhere but as the pad of the last group.
bool base64_decode(const std::string& text, std::string& bytes);
