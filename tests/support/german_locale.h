#pragma once
// Switches the process to a German locale (decimal comma) for the life of the object; `active`
// tells whether the locale exists on this machine.

#include <clocale>
#include <exception>
#include <locale>

class german_locale {
public:
    german_locale()
    {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            return;
        }
        try {
            std::locale::global(std::locale("de_DE.UTF-8"));
            active = true;
        } catch (const std::exception&) {
            std::setlocale(LC_ALL, "C");
        }
    }
    ~german_locale()
    {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
    german_locale(const german_locale&) = delete;
    german_locale& operator=(const german_locale&) = delete;

    bool active = false;
};
