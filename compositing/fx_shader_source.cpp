/*
 * Turns the text of a fragment shader into the source to hand on and a list of the uniforms it
 * declares, read from the uniforms' names alone. process_fx_shader first unifies line ends and
 * blanks comments, then cuts the result at each semicolon. Every piece goes through
 * match_uniform_declaration, and the type and name found go to declaration_reader. It decodes the
 * name and appends to the shader's uniforms or, for ill-formed parts, to its reports. Line ends
 * come before comments, and comments before the cutting, as each step relies on the one before.
 */
#include "compositing/fx_shader_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A word's place in this table, counted from 1, is its code: millis is 1, outputLuminance1x1 is
// 12. Reordering or inserting words changes the codes that fx_builtin_code and fx_builtin_word
// exchange.
const char* const builtin_words[] = {
    "millis",        "maxU",          "maxV",         "reciprocalU",  "reciprocalV",   "framenumber",
    "footagesizeX",  "footagesizeY",  "footageframelength", "viewportsizeX", "viewportsizeY", "outputLuminance1x1",
};
const int builtin_count = static_cast<int>(sizeof(builtin_words) / sizeof(builtin_words[0]));

bool is_blank_or_tab(char c)
{
    return c == ' ' || c == '\t';
}

bool name_starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Empty parts are kept, so the result has one part more than the text has separators, and at least
// one. read_widget relies on that count when it indexes the parts.
std::vector<std::string> split_at(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Keeps references to the shader and the effect name, so both must outlive the reader. It only
// appends to uniforms and reports, which lets process_fx_shader walk the source meanwhile.
class declaration_reader {
public:
    declaration_reader(fx_shader& shader, const std::string& effect) : shader(shader), effect(effect) {}

    void read(const std::string& type, const std::string& name)
    {
        if (!name_starts_with(name, "qel_") || name.find("_qel") == std::string::npos) {
            return;
        }
        // The underscore count stands in for the number of parts. qel_millis_qel has 2;
        // qel_vertslider_Gain_0_1_0x5_qel has 6, which leaves a type word, a label and three
        // numbers. Floats and vec4s with other counts are passed over without a report.
        const long underscores = std::count(name.begin(), name.end(), '_');
        if (type == "sampler2D") {
            read_sampler(name);
        } else if (type == "float" && underscores == 2) {
            read_builtin(name);
        } else if (type == "float" && underscores == 6) {
            read_widget(name, "vertslider", fx_uniform_kind::slider, 3);
        } else if (type == "vec4" && underscores == 7) {
            read_widget(name, "colorcontrol", fx_uniform_kind::color, 4);
        }
    }

private:
    void report(const std::string& text) { shader.reports.push_back(text); }

    // A frame offset or buffer number: a decimal integer, reported and refused otherwise.
    bool read_count(const std::vector<std::string>& parts, size_t index, int& value)
    {
        const std::string part = index < parts.size() ? parts[index] : std::string();
        const char* end = part.data() + part.size();
        // An overflowing number is refused like a malformed one. The caller then adds no uniform
        // at all.
        const auto result = std::from_chars(part.data(), end, value);
        if (part.empty() || result.ec != std::errc() || result.ptr != end) {
            report("ill formatted number (token,fx name) " + part + "," + effect);
            return false;
        }
        return true;
    }

    // A widget number: the leading numeric text counts when the part does not read as a whole.
    double read_number(const std::string& part)
    {
        double value = 0.0;
        const char* end = part.data() + part.size();
        const auto result = std::from_chars(part.data(), end, value);
        const bool read = result.ec == std::errc();
        if (!read || result.ptr != end || !std::isfinite(value)) {
            report("ill formatted number (token,fx name) " + part + "," + effect);
        }
        // "1.5abc" is reported yet gives 1.5. Text without a leading number, an out-of-range
        // value, "inf" and "nan" are reported and give 0, so a widget never holds a non-finite
        // number.
        return read && std::isfinite(value) ? value : 0.0;
    }

    void add(fx_uniform uniform) { shader.uniforms.push_back(std::move(uniform)); }

    void read_sampler(const std::string& name)
    {
        fx_uniform sampler;
        sampler.uniform = name;
        // The fixed prefixes are tried before pictures, so a picture whose base starts with
        // "plus_" is taken for a frame offset. For qel_tex_minus_2_qel the parts are "minus", "2",
        // "qel" and the offset becomes -2.
        if (name_starts_with(name, "qel_tex_plus_") || name_starts_with(name, "qel_tex_minus_")) {
            const std::vector<std::string> parts = split_at(name.substr(8), '_');
            if (read_count(parts, 1, sampler.offset)) {
                sampler.kind = fx_uniform_kind::frame;
                sampler.offset *= parts[0] == "plus" ? 1 : -1;
                add(sampler);
            }
        } else if (name_starts_with(name, "qel_accum_buffer_")) {
            if (read_count(split_at(name.substr(17), '_'), 0, sampler.offset)) {
                sampler.kind = fx_uniform_kind::accumulation;
                add(sampler);
            }
        } else if (name_starts_with(name, "qel_tex_render_")) {
            const std::vector<std::string> parts = split_at(name.substr(15), '_');
            if (read_count(parts, 1, sampler.offset)) {
                sampler.kind = fx_uniform_kind::render;
                sampler.offset *= parts[0] == "plus" ? 1 : -1;
                add(sampler);
            }
        } else {
            read_texture(name);
        }
    }

    void read_texture(const std::string& name)
    {
        // The shortest name that read lets through, "qel_qel", has 7 characters; substr(8) on it
        // would throw, hence the min.
        const std::string rest = name.substr(std::min<size_t>(8, name.size()));
        const size_t cut = rest.rfind('_');
        const std::string base_ext = cut == std::string::npos ? std::string() : rest.substr(0, cut);
        // The last underscore left stands for the dot, so a base may hold underscores itself:
        // qel_tex_my_logo_png_qel gives base "my_logo" and ext "png". Without one both stay empty
        // and are refused below.
        const size_t dot = base_ext.rfind('_');
        fx_uniform texture;
        texture.kind = fx_uniform_kind::texture;
        texture.uniform = name;
        if (dot != std::string::npos) {
            texture.base = base_ext.substr(0, dot);
            texture.ext = base_ext.substr(dot + 1);
        }
        if (!is_fx_texture_name(texture.base) || !is_fx_texture_name(texture.ext)) {
            report("bad texture name (token,fx name) " + base_ext + "," + effect);
            return;
        }
        add(texture);
    }

    void read_builtin(const std::string& name)
    {
        fx_uniform builtin;
        builtin.kind = fx_uniform_kind::builtin;
        builtin.uniform = name;
        const std::string word = name.substr(name.find('_') + 1, name.rfind('_') - name.find('_') - 1);
        builtin.code = fx_builtin_code(word);
        // An unknown word is reported but still added, with code 0, unlike a sampler or widget
        // that cannot be read.
        if (builtin.code == 0) {
            report("unknown uniform named " + word + " " + effect);
        }
        add(builtin);
    }

    void read_widget(const std::string& name, const char* type_word, fx_uniform_kind kind, size_t numbers)
    {
        std::string inner = name.substr(name.find('_') + 1, name.rfind('_') - name.find('_') - 1);
        // An identifier cannot hold a dot, so 0x5 is written for 0.5. The replacement covers the
        // label too; neither type word contains an x, so the comparison below is unaffected.
        std::replace(inner.begin(), inner.end(), 'x', '.');
        const std::vector<std::string> parts = split_at(inner, '_');
        fx_uniform widget;
        widget.kind = kind;
        widget.uniform = name;
        widget.label = parts[1];
        double* values[] = {&widget.a, &widget.b, &widget.c, &widget.d};
        // The indexes stay in range because read checked the underscores: 6 give five inner parts
        // for a slider, 7 give six for a color. A slider leaves d at its default.
        for (size_t i = 0; i < numbers; ++i) {
            *values[i] = read_number(parts[2 + i]);
        }
        if (parts[0] != type_word) {
            report("unknown effect widget type (token,fx name) " + parts[0] + "," + effect);
            return;
        }
        add(widget);
    }

    fx_shader& shader;
    const std::string& effect;
};

}  // namespace

// Ends each line with a single '\n', also a last line that had none: "a\r\nb" becomes "a\nb\n". A
// '\r' not directly before a '\n' is kept, and empty text stays empty.
std::string uniform_line_ends(const std::string& text)
{
    std::string result;
    result.reserve(text.size() + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start && text[end - 1] == '\r' && end < text.size()) {
            --end;
        }
        result.append(text, start, end - start);
        result += '\n';
        start = next;
    }
    return result;
}

// Replaces each comment by a blank, so that the tokens around it stay apart.
std::string blank_glsl_comments(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            // A block comment that never closes is copied unchanged with all that follows it.
            if (end == std::string::npos) {
                result.append(text, i, std::string::npos);
                break;
            }
            result += ' ';
            // The comment's line breaks are put back, so later lines keep their numbers.
            result.append(static_cast<size_t>(std::count(text.begin() + static_cast<long>(i),
                                                          text.begin() + static_cast<long>(end), '\n')),
                          '\n');
            i = end + 2;
        } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            result += ' ';
            // Stops on the '\n' itself, which the next round copies.
            i = text.find('\n', i + 2);
            if (i == std::string::npos) {
                break;
            }
        } else {
            result += text[i++];
        }
    }
    return result;
}

// Takes the name after the last blank or tab and the type between "uniform" and that blank. Text
// before "uniform" is ignored, so a piece may begin with earlier code such as a closing brace or a
// preprocessor line.
bool match_uniform_declaration(const std::string& piece, std::string& type, std::string& name)
{
    if (piece.empty() || piece.back() != ';') {
        return false;
    }
    const std::string body = piece.substr(0, piece.size() - 1);
    size_t last_blank = body.size();
    while (last_blank > 0 && !is_blank_or_tab(body[last_blank - 1])) {
        --last_blank;
    }
    if (last_blank == 0) {
        return false;
    }
    --last_blank;
    // The last "uniform" followed by a blank that still leaves the name's blank after it.
    for (size_t at = body.rfind("uniform", last_blank); at != std::string::npos;
         at = at == 0 ? std::string::npos : body.rfind("uniform", at - 1)) {
        const size_t blank = at + 7;
        // Refuses "uniform x", where the blank after "uniform" is also the name's blank and no
        // type is left.
        if (blank < last_blank && is_blank_or_tab(body[blank])) {
            type = body.substr(blank + 1, last_blank - blank - 1);
            name = body.substr(last_blank + 1);
            return true;
        }
    }
    return false;
}

int fx_builtin_code(const std::string& word)
{
    for (int i = 0; i < builtin_count; ++i) {
        if (word == builtin_words[i]) {
            return i + 1;
        }
    }
    return 0;
}

const char* fx_builtin_word(int code)
{
    return code >= 1 && code <= builtin_count ? builtin_words[code - 1] : "";
}

// Also decides which pictures read_fx_pack extracts, so a change here must suit both sampler names
// and file names.
bool is_fx_texture_name(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

fx_shader process_fx_shader(const std::string& text, const std::string& effect_name)
{
    fx_shader shader;
    shader.source = blank_glsl_comments(uniform_line_ends(text));
    declaration_reader reader(shader, effect_name);
    size_t start = 0;
    while (start < shader.source.size()) {
        // With comments gone, a semicolon inside one cannot split a declaration, and a
        // commented-out uniform is not found. Text after the last semicolon is not examined.
        const size_t end = shader.source.find(';', start);
        if (end == std::string::npos) {
            break;
        }
        std::string type;
        std::string name;
        if (match_uniform_declaration(shader.source.substr(start, end + 1 - start), type, name)) {
            reader.read(type, name);
        }
        start = end + 1;
    }
    shader.source += "\r\n\r\n";
    return shader;
}
