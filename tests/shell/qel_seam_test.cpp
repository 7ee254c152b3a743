/*
 * Checks a replaceable slot for an implementation, which stays on a shared list of names while it
 * is empty. Filling it takes the name off, and clearing it with null puts the name back.
 */
#include "shell/qel_seam.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class greeting {
public:
    virtual ~greeting() = default;
    virtual int answer() = 0;
};

class fixed_greeting : public greeting {
public:
    explicit fixed_greeting(int value) : value(value) {}
    int answer() override { return value; }

private:
    int value;
};

// Looks for one name instead of comparing the whole list, so other seams that happen to be empty
// do not disturb the tests.
bool listed(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST(QelSeam, AnEmptySeamIsListedUntilFilledAndAFillingPutsBackWhatWasThere)
{
    qel_seam<greeting> seam("test greeting");
    EXPECT_EQ(seam.get(), nullptr);
    EXPECT_TRUE(listed(qel_seam_base::empty_seams(), "test greeting"));

    fixed_greeting first(1);
    fixed_greeting second(2);
    seam.fill(&first);
    EXPECT_FALSE(listed(qel_seam_base::empty_seams(), "test greeting"));
    {
        // The seam already holds first, so the end of this scope must restore that pointer and not
        // merely clear the seam.
        qel_seam_filling<greeting> during(seam, &second);
        EXPECT_EQ(seam.get()->answer(), 2);
    }
    EXPECT_EQ(seam.get()->answer(), 1);
    seam.fill(nullptr);
    EXPECT_TRUE(listed(qel_seam_base::empty_seams(), "test greeting"));
}

TEST(QelSeam, ASeamLeavesTheListWhenItIsGone)
{
    {
        qel_seam<greeting> seam("short-lived greeting");
        EXPECT_TRUE(listed(qel_seam_base::empty_seams(), "short-lived greeting"));
    }
    EXPECT_FALSE(listed(qel_seam_base::empty_seams(), "short-lived greeting"));
}
