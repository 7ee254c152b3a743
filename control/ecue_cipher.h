#pragma once
// The cipher of the e:cue messages over OSC: AES-256 in CBC mode with PKCS#7 padding, and the keys
// the program and an e:cue controller share. Each key is built from a table of 256 constants by an
// index rule and a growing addend; the operator can set other keys (and initialisation vector) as
// 64 / 32 hexadecimal digits under "/osc/ecue/" ("answer_key", "array_key", "iv"), which are
// written there with the built-in values the first time they are read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using ecue_key = std::array<uint8_t, 32>;
using ecue_iv = std::array<uint8_t, 16>;

struct ecue_keys {
    ecue_key answer{};  // encrypts the answers to challenges
    ecue_key array{};   // decrypts DMX arrays
    ecue_iv iv{};
};

// The built-in keys.
ecue_keys builtin_ecue_keys();
// The keys of the settings (a setting that is not the right number of hex digits gives the
// built-in value, with a report).
ecue_keys ecue_keys_from_settings();

// Encrypts with PKCS#7 padding: 16 * (size / 16 + 1) bytes out.
std::vector<uint8_t> ecue_encrypt(const ecue_key& key, const ecue_iv& iv, const uint8_t* data, size_t size);
// Decrypts; false when the size is not a multiple of 16 or the padding is not valid (its length
// byte 0 or above 16, or its bytes differ). An empty input is an empty plaintext.
bool ecue_decrypt(const ecue_key& key, const ecue_iv& iv, const uint8_t* data, size_t size, std::vector<uint8_t>& plain);

// Hex text of bytes and back (false when the text is not exactly 2 x size hex digits).
std::string ecue_hex(const uint8_t* data, size_t size);
bool ecue_parse_hex(const std::string& text, uint8_t* data, size_t size);
