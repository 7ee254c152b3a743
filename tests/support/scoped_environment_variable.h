#pragma once
// Sets an environment variable for the life of the object; the end puts the previous value back
// (or removes the variable when it had none). Header only.

#include <stdlib.h>

#include <string>

class scoped_environment_variable {
public:
    scoped_environment_variable(const char* name, const std::string& value) : variable(name)
    {
        const char* previous = getenv(name);
        had_value = previous != nullptr;
        saved = previous ? previous : "";
        setenv(name, value.c_str(), 1);
    }
    ~scoped_environment_variable()
    {
        if (had_value) {
            setenv(variable.c_str(), saved.c_str(), 1);
        } else {
            unsetenv(variable.c_str());
        }
    }
    scoped_environment_variable(const scoped_environment_variable&) = delete;
    scoped_environment_variable& operator=(const scoped_environment_variable&) = delete;

private:
    std::string variable;
    std::string saved;
    bool had_value = false;
};
