#pragma once
// A test environment that runs the whole test program in a private folder of its own (see
// temp_folder) with the configuration store made there, and releases the store before the folder
// goes. Register it through file_environment:
//   ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new config_folder_environment("tag")));

#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

class config_folder_environment : public ::testing::Environment {
public:
    explicit config_folder_environment(std::string tag) : tag(std::move(tag)) {}

    void SetUp() override
    {
        folder = std::make_unique<temp_folder>(tag);
        qel_config::get_instance();
    }
    void TearDown() override
    {
        qel_config::release_instance();
        folder.reset();
    }

private:
    std::string tag;
    std::unique_ptr<temp_folder> folder;
};
