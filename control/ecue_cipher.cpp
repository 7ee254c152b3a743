/*
 * Derives the keys shared with an e:cue controller, lets settings replace them, and encrypts and
 * decrypts messages with OpenSSL. The built-in keys are computed first because they serve both as
 * the settings' defaults and as the fallback for unusable text. The hex functions carry the keys
 * to and from the settings. Encryption leaves the padding to OpenSSL, while decryption switches
 * that off and checks the padding itself.
 */
#include "control/ecue_cipher.h"

#include "shell/log.h"
#include "shell/qel_config.h"

#include <openssl/evp.h>

#include <memory>

namespace {

// The factor 167 is odd, so each byte value occurs exactly once in the table. Entry 2 is 2 * 167 +
// 13 = 347, which is 91 in eight bits.
std::array<uint8_t, 256> constant_table()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 167 + 13) & 0xFF);
    }
    return table;
}

// value comes in holding the built-in key and is replaced only after the whole text has parsed.
// The separate array matters because ecue_parse_hex may have written some bytes before it meets a
// bad digit.
template <size_t N>
void read_key(qel_config& config, const char* key, std::array<uint8_t, N>& value)
{
    const std::string builtin = ecue_hex(value.data(), N);
    const std::string text = config.get_string("/osc/ecue/", key, wxString::FromUTF8(builtin)).utf8_string();
    std::array<uint8_t, N> parsed{};
    if (ecue_parse_hex(text, parsed.data(), N)) {
        value = parsed;
    } else {
        report_error(wxString::Format("e:cue: the setting \"%s\" under \"/osc/ecue/\" is not %d hexadecimal digits; "
                                      "the built-in value is used",
                                      key, static_cast<int>(N * 2)));
    }
}

using cipher_context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

ecue_keys builtin_ecue_keys()
{
    const std::array<uint8_t, 256> table = constant_table();
    ecue_keys keys;
    // Sums wrap to eight bits by the cast. The index mask first matters for the array key at k =
    // 21, where 21 * 11 + 29 = 260 becomes 4. Changing any number here changes the keys, and a
    // controller using the built-in ones no longer matches.
    for (size_t k = 0; k < 32; ++k) {
        keys.answer[k] = static_cast<uint8_t>(table[(k * 7 + 3) & 0xFF] + k * 5 + 1);
        keys.array[k] = static_cast<uint8_t>(table[(k * 11 + 29) & 0xFF] + k * 9 + 7);
    }
    for (size_t k = 0; k < 16; ++k) {
        keys.iv[k] = static_cast<uint8_t>(table[(k * 16 + 5) & 0xFF] + k * 3);
    }
    return keys;
}

ecue_keys ecue_keys_from_settings()
{
    ecue_keys keys = builtin_ecue_keys();
    singleton_ref<qel_config> config;
    read_key(*config, "answer_key", keys.answer);
    read_key(*config, "array_key", keys.array);
    read_key(*config, "iv", keys.iv);
    return keys;
}

std::vector<uint8_t> ecue_encrypt(const ecue_key& key, const ecue_iv& iv, const uint8_t* data, size_t size)
{
    // Padding adds 1 to 16 bytes, so 16 bytes of data need 32 and none need 16. A success is
    // therefore never empty, and an empty result means failure. size must fit an int for OpenSSL.
    std::vector<uint8_t> out(16 * (size / 16 + 1));
    cipher_context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0, last = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), out.data(), &written, data, static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out.data() + written, &last) != 1) {
        return {};
    }
    out.resize(static_cast<size_t>(written + last));
    return out;
}

bool ecue_decrypt(const ecue_key& key, const ecue_iv& iv, const uint8_t* data, size_t size, std::vector<uint8_t>& plain)
{
    // Cleared first, so each failure leaves plain empty.
    plain.clear();
    if (size == 0) {
        return true;
    }
    if (size % 16 != 0) {
        return false;
    }
    std::vector<uint8_t> out(size);
    cipher_context context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int written = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1) {
        return false;
    }
    // The padding is checked here, by its own rule.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    // With OpenSSL's padding off, no block is held back or stripped: the output must be exactly as
    // long as the input.
    int last = 0;
    if (EVP_DecryptUpdate(context.get(), out.data(), &written, data, static_cast<int>(size)) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out.data() + written, &last) != 1 ||
        static_cast<size_t>(written + last) != size) {
        return false;
    }
    // The last byte tells how many bytes to remove: 32 bytes ending in twelve of value 12 leave
    // 20. The limit of 16 also keeps size - pad from going below zero, as size is at least 16
    // here.
    const uint8_t pad = out.back();
    if (pad == 0 || pad > 16) {
        return false;
    }
    for (size_t i = size - pad; i < size; ++i) {
        if (out[i] != pad) {
            return false;
        }
    }
    out.resize(size - pad);
    plain = std::move(out);
    return true;
}

std::string ecue_hex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // High half first, in lower case: byte 10 gives "0a".
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

bool ecue_parse_hex(const std::string& text, uint8_t* data, size_t size)
{
    // The length is checked first, so the indexing below stays inside the text. "3F" gives 3 * 16
    // + 15 = 63; upper and lower case are both taken.
    if (text.size() != size * 2) {
        return false;
    }
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        data[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}
