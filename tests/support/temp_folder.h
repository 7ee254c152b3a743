#pragma once
// A fresh folder in the temporary folder (TMPDIR, else /tmp) that is the working folder for the
// life of the object. The end restores the previous working folder and removes the folder with
// everything in it.
//
// Code that works on "./config/config.xml" (the configuration store) then runs on a store of its
// own; release every store reference before the folder ends, since the store saves into it.

#include <string>

class temp_folder {
public:
    // tag becomes part of the folder's name, to tell the folders of test programs apart.
    explicit temp_folder(const std::string& tag = "orvella_test");
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    // Full path of the folder, without a trailing separator.
    const std::string& path() const { return folder; }

private:
    std::string folder;
    std::string previous;
};
