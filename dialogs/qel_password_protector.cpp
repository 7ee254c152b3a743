/*
 * Guards the program with a password whose hash is kept as one line of password.txt. ask_to_unlock
 * passes at once when there is no such file; otherwise it runs the dialog and checks the entry
 * through unlocks. set_password changes the password and ends in store_password, which writes the
 * line that parse_stored later takes apart. A file that still holds a password in clear is
 * accepted and, after a correct entry, rewritten in hashed form. The file is read anew for each
 * check.
 */
#include "dialogs/qel_password_protector.h"

#include "shell/atomic_file.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "widgets/modal_dialogs.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tells a hashed line from a password in clear; its length without the closing zero, sizeof - 1,
// is 8.
const char marker[] = "$scrypt$";
// scrypt with N = 2^15, r = 8, p = 1: 32 MiB and a few tens of milliseconds per check.
constexpr int default_log_n = 15;
constexpr int default_r = 8;
constexpr int default_p = 1;
constexpr size_t salt_bytes = 16;
constexpr size_t digest_bytes = 32;
// A file may name a dearer work factor than ours, within this budget: at most 64 MiB and four
// times our work, a fraction of a second on the GUI thread. A file beyond it unlocks nothing.
constexpr int max_log_n = 16;
// At the limits, 128 * N * r is 128 * 65536 * 8 = 64 MiB; twice the N and twice the p make four
// times the work.
constexpr int max_r = 8;
constexpr int max_p = 2;

std::string to_hex(const unsigned char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

// Strict inverse of to_hex: "3f" gives 3 * 16 + 15 = 63, while an odd length or a character
// outside 0-9 and a-f, capitals included, fails. After a bad digit, bytes holds what was decoded
// so far, so use it only on true.
bool from_hex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0) {
        return false;
    }
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// log_n must already be within the budget: a shift by 64 or more is undefined, and each step
// doubles the cost.
bool scrypt_digest(const std::string& password, const std::string& salt, int log_n, int r, int p,
                   unsigned char* digest, size_t size)
{
    const uint64_t n = uint64_t(1) << log_n;
    // Room for N * r * 128 bytes plus the rest of the work area.
    const uint64_t memory = 2 * 128 * n * static_cast<uint64_t>(r) + (uint64_t(1) << 20);
    // The memory value is a ceiling, not an allocation: for ln=15, r=8 it is 64 MiB + 1 MiB = 65
    // MiB, above the 32 MiB table. OpenSSL fails the call when the work needs more than the
    // ceiling.
    return EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                          salt.size(), n, static_cast<uint64_t>(r), static_cast<uint64_t>(p), memory, digest,
                          size) == 1;
}

// The salt and digest are raw bytes, not hex. parse_stored fills the fields as it goes, so they
// mean nothing when it returns none.
struct stored_hash {
    int log_n = 0;
    int r = 0;
    int p = 0;
    std::string salt;
    std::string digest;
};

enum class stored_form { none, usable, beyond_budget };

// "$scrypt$ln=15,r=8,p=1$<salt>$<digest>": usable, or beyond_budget when its work factor is dearer
// than the budget; none for any other line (a password in clear).
stored_form parse_stored(const std::string& line, stored_hash& hash)
{
    if (line.compare(0, sizeof(marker) - 1, marker) != 0) {
        return stored_form::none;
    }
    const std::string rest = line.substr(sizeof(marker) - 1);
    const size_t first = rest.find('$');
    const size_t second = first == std::string::npos ? std::string::npos : rest.find('$', first + 1);
    if (second == std::string::npos) {
        return stored_form::none;
    }
    char tail = 0;
    // The extra %c catches leftovers: "ln=15,r=8,p=1" converts 3 items, "ln=15,r=8,p=1x" converts
    // 4 and is refused.
    if (std::sscanf(rest.substr(0, first).c_str(), "ln=%d,r=%d,p=%d%c", &hash.log_n, &hash.r, &hash.p, &tail) != 3) {
        return stored_form::none;
    }
    if (hash.log_n < 1 || hash.r < 1 || hash.p < 1) {
        return stored_form::none;
    }
    // The salt needs at least 16 bytes (32 hex digits), the digest exactly 32 (64 digits), the
    // size unlocks computes. A further $ would land in the digest part and fail as hex.
    if (!from_hex(rest.substr(first + 1, second - first - 1), hash.salt) || hash.salt.size() < salt_bytes ||
        !from_hex(rest.substr(second + 1), hash.digest) || hash.digest.size() != digest_bytes) {
        return stored_form::none;
    }
    return hash.log_n > max_log_n || hash.r > max_r || hash.p > max_p ? stored_form::beyond_budget
                                                                      : stored_form::usable;
}

bool same_bytes(const std::string& a, const std::string& b)
{
    // The length is no secret worth keeping; the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

qel_password_protector::qel_password_protector(wxWindow* parent, const wxString&)
    : wxDialog(parent, wxID_ANY, _("Password needed"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE,
               "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, _("Please enter a password"));
    group->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, _("Please enter a password"), wxDefaultPosition,
                                wxDefaultSize, wxALIGN_RIGHT),
               0, wxALL | wxEXPAND, 5);
    entry = new wxTextCtrl(group->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_PASSWORD);
    group->Add(entry, 0, wxALL | wxEXPAND, 5);
    top->Add(group, 0, wxALL | wxEXPAND, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK), 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, 5);
    top->Add(buttons, 1, wxALIGN_CENTER);
    SetSizerAndFit(top);
    Centre();
    // The dialog moves under the main window whichever parent was given, and is centred again for
    // it. The last test matters because, with no top window set, the toolkit may name this very
    // dialog.
    if (wxTheApp && wxTheApp->GetTopWindow() && wxTheApp->GetTopWindow() != this) {
        SetParent(wxTheApp->GetTopWindow());
        Centre();
    }
    entry->SetFocus();
}

int qel_password_protector::ShowModal()
{
    if (program_is_closing()) {
        return wxID_CANCEL;
    }
    qel_frameloop_suspender suspend;
    return wxDialog::ShowModal();
}

void qel_password_protector::set_entry_text(const wxString& text)
{
    entry->ChangeValue(text);
}

bool qel_password_protector::is_unlocked() const
{
    // The text is converted from a string that outlives the conversion: the buffer utf8_str() gives
    // for a temporary may belong to the temporary.
    const wxString typed = entry->GetValue();
    return unlocks(password_file(), typed.utf8_string());
}

bool qel_password_protector::ask_to_unlock(wxWindow* parent)
{
    // Nothing opens once the program is closing.
    if (program_is_closing()) {
        return false;
    }
    // Without a file nothing is protected; with one, nothing is checked before the operator typed.
    struct stat info {};
    if (stat(password_file().c_str(), &info) != 0) {
        return true;
    }
    qel_password_protector guard(parent, wxEmptyString);
    guard.ShowModal();
    // A guard the shutdown closed was cancelled, whatever its entry holds.
    return !program_is_closing() && guard.is_unlocked();
}

std::string qel_password_protector::password_file()
{
    return std::string(make_program_path("password.txt").utf8_str());
}

// Gives the line without its line end, or an empty string when the random source or scrypt fails.
// Each call draws a new salt, so the same password gives a different line each time. With the
// default factors it has 8 + 13 + 1 + 32 + 1 + 64 = 119 characters.
std::string qel_password_protector::hash_line(const std::string& password)
{
    unsigned char salt[salt_bytes];
    unsigned char digest[digest_bytes];
    if (RAND_bytes(salt, sizeof(salt)) != 1 ||
        !scrypt_digest(password, std::string(reinterpret_cast<char*>(salt), sizeof(salt)), default_log_n, default_r,
                       default_p, digest, sizeof(digest))) {
        return std::string();
    }
    char factors[64];
    std::snprintf(factors, sizeof(factors), "ln=%d,r=%d,p=%d", default_log_n, default_r, default_p);
    return std::string(marker) + factors + "$" + to_hex(salt, sizeof(salt)) + "$" + to_hex(digest, sizeof(digest));
}

bool qel_password_protector::store_password(const std::string& path, const std::string& password)
{
    const std::string line = hash_line(password);
    if (line.empty()) {
        log_printf("qel_password_protector - the password could not be hashed; %s is left as it was", path.c_str());
        return false;
    }
    return write_file_atomically(path, [&line](FILE* file) {
        // The mode is narrowed to owner read and write before any text is written; a failing step
        // makes the callback return false.
        return fchmod(fileno(file), S_IRUSR | S_IWUSR) == 0 && std::fputs(line.c_str(), file) >= 0 &&
               std::fputc('\n', file) != EOF;
    });
}

bool qel_password_protector::unlocks(const std::string& path, const std::string& entry_text)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string line;
    // Only the first line counts, and it ends at CR or LF, so Windows line ends do not become part
    // of the password.
    for (char c; file.get(c) && c != '\r' && c != '\n';) {
        line.push_back(c);
    }
    if (line.empty()) {
        return false;
    }
    stored_hash hash;
    const stored_form form = parse_stored(line, hash);
    if (form == stored_form::beyond_budget) {
        log_printf("qel_password_protector - %s names the work factor ln=%d,r=%d,p=%d, beyond the budget of "
                   "ln=%d,r=%d,p=%d (64 MiB and four times the work of the program's own); no entry unlocks it: "
                   "set the password anew",
                   path.c_str(), hash.log_n, hash.r, hash.p, max_log_n, max_r, max_p);
        return false;
    }
    if (form == stored_form::usable) {
        // The digest is recomputed with the salt and factors from the file, not the defaults, so
        // lines written with other factors within the budget still work.
        unsigned char digest[digest_bytes];
        return scrypt_digest(entry_text, hash.salt, hash.log_n, hash.r, hash.p, digest, sizeof(digest)) &&
               same_bytes(std::string(reinterpret_cast<char*>(digest), sizeof(digest)), hash.digest);
    }
    if (!same_bytes(line, entry_text)) {
        return false;
    }
    // A password kept in clear from earlier: from now on it is kept hashed.
    file.close();
    // The entry was right, so a failed rewrite is only logged and the unlock stands; the next
    // correct entry tries again.
    if (!store_password(path, entry_text)) {
        log_printf("qel_password_protector - %s still holds the password in clear", path.c_str());
    }
    return true;
}

// True only when a new password was stored; cancelling, removing the password and a failed write
// all give false.
bool qel_password_protector::set_password()
{
    text_entry_request request;
    request.caption = _("Enter password");
    request.message = _("Enter password\n( Empty line removes password protection )");
    const text_entry_answer answer = modal_dialogs::current().enter_text(request);
    if (!answer.confirmed) {
        return false;
    }
    const std::string path = password_file();
    // A missing file means no protection to unlocks, so removing it is how the password is
    // switched off.
    if (answer.text.empty()) {
        if (std::remove(path.c_str()) != 0) {
            log_printf("qel_password_protector - %s could not be removed; the password stays", path.c_str());
        }
        return false;
    }
    const wxString text = answer.text;
    return store_password(path, text.utf8_string());
}
