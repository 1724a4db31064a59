// The permission bits of a newly created lock file: one source, built into a
// test binary per lock library variant with the mode that variant must create.
#include "qxtest.h"
#include "vzasem.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#ifndef QX_EXPECTED_LOCK_MODE
#error "QX_EXPECTED_LOCK_MODE must be defined"
#endif

namespace {

// The umask belongs to the whole process, so the destructor puts the old one back before a later
// test creates files.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    ~UmaskScope() { umask(previous); }

private:
    mode_t previous;
};

// Returns 07777 when a step fails, a value neither the 0600 nor the 0660 build expects under these
// masks, so a failure shows as a mismatch.
mode_t createdMode(const qxtest::FixtureRoot& root, const std::string& name, mode_t mask)
{
    UmaskScope scope(mask);
    std::string path = root.file("/tmp/" + name);
    int handle = 0;
    if (VzaAccessSemaphore(path.c_str(), &handle) != 0)
        return 07777;
    // The file outlives its handle, so the mode can still be read by path.
    VzaEndSemaphoreAccess(handle);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

TEST(VzaSemaphoreMode, NewLockFileGetsTheBuildsModeUnderTheCreationMask)
{
    qxtest::FixtureRoot root;
    const mode_t expected = QX_EXPECTED_LOCK_MODE;
    EXPECT_EQ(expected, createdMode(root, "a_SEM", 0));
    // With 0660 the mask 022 leaves 0640 and 077 leaves 0600; a 0600 build gives 0600 under both.
    EXPECT_EQ(expected & ~static_cast<mode_t>(022), createdMode(root, "b_SEM", 022));
    EXPECT_EQ(expected & ~static_cast<mode_t>(077), createdMode(root, "c_SEM", 077));
}

TEST(VzaSemaphoreMode, AnExistingLockFileKeepsItsMode)
{
    qxtest::FixtureRoot root;
    std::string path = root.file("/tmp/kept_SEM");
    qxtest::writeFile(path, "");
    // 0604 differs from both build modes, so a mode reset on opening would show.
    ASSERT_EQ(0, chmod(path.c_str(), 0604));
    int handle = 0;
    ASSERT_EQ(0u, VzaAccessSemaphore(path.c_str(), &handle));
    VzaEndSemaphoreAccess(handle);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(static_cast<mode_t>(0604), st.st_mode & 07777);
}

}   // namespace
