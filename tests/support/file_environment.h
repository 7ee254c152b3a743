#pragma once
// A test environment that sets up only in a run that holds a test of the file that registers it.
// The test files of a folder share one program, and each file's test runs that program with only
// its own suites: an environment one file needs (a toolkit, a private folder) must not set up
// for the others. Register it as
//   ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new my_environment));

#include <gtest/gtest.h>

#include <memory>
#include <string>

class file_environment : public ::testing::Environment {
public:
    file_environment(std::string file, ::testing::Environment* inner) : file(std::move(file)), inner(inner) {}

    void SetUp() override
    {
        active = selected();
        if (active) {
            inner->SetUp();
        }
    }

    void TearDown() override
    {
        if (active) {
            inner->TearDown();
        }
    }

private:
    bool selected() const
    {
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
            for (int t = 0; suite.should_run() && t < suite.total_test_count(); ++t) {
                const ::testing::TestInfo& test = *suite.GetTestInfo(t);
                if (test.should_run() && file == test.file()) {
                    return true;
                }
            }
        }
        return false;
    }

    std::string file;
    std::unique_ptr<::testing::Environment> inner;
    bool active = false;
};
