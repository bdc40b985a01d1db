// The settings page across real processes: attach, snapshot and refresh, the
// creation protocol of the access object, bounded waits, interrupted waits,
// object modes, the instrumented attach, and create/remove cycles.
#include "CSysetPageWriter.h"
#include "SysetPageGetSh.h"
#include "SysetPagePosix.h"
#include "SysetPageTypes.h"
#include "SysetPageTestUtil.h"
#include "SysetShAccObj.h"

#include "HmiDiagCapture.h"
#include "HmiPlatform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>

using namespace syset_test;

namespace {

// Adds a one-byte probe of the attached page to the shared page-names fixture.
class SysetPageClientTest : public CPageNamesTest {
protected:
    unsigned char block1Byte()
    {
        unsigned char b[150];
        unsigned int n = 0;
        // Reads item 1 at version 0x0600 from the process's snapshot. Any failure gives 0xEE,
        // which the tests use to see that a read failed.
        return SysetPageGetSh_getBuffer(1, 0x0600, b, sizeof b, &n) == SYSET_OK ? b[0] : 0xEE;
    }
};

bool shmExists(const std::string& name)
{
    struct stat st;
    // POSIX shared-memory names start with '/', so "/dev/shm" + name gives the object's file path.
    return stat(("/dev/shm" + name).c_str(), &st) == 0;
}

unsigned int shmMode(const std::string& path)
{
    struct stat st;
    // Keeps only the permission bits; 0xFFFF, which no masked mode can equal, means the object
    // does not exist.
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

// The handler does nothing. It is installed only so that SIGALRM interrupts blocking waits instead
// of ending the process.
void onAlarm(int) {}

} // namespace

// Runs in a fresh process (see GetterBeforeAttach): nothing attached yet.
TEST(DISABLED_SysetPageFresh, NothingParsed)
{
    CHmiDiagCapture cap;
    unsigned char b[8];
    unsigned int n = 0;
    unsigned int v = 0;
    unsigned short version = 0;
    unsigned short length = 0;
    const unsigned char* table = nullptr;
    SSysetChangeAttr attr;
    // Before any attach, every getter reports SYSET_NOT_INITIALISED. The table, change-attribute
    // and update calls report their own codes, and nothing is logged or asserted.
    EXPECT_EQ(SysetPageGetSh_getBuffer(1, 0x0600, b, sizeof b, &n), SYSET_NOT_INITIALISED);
    EXPECT_EQ(SysetPageGetSh_getValue(1, 0x0600, &v), SYSET_NOT_INITIALISED);
    EXPECT_EQ(SysetPageGetSh_getDataVersion(1, &version), SYSET_NOT_INITIALISED);
    EXPECT_EQ(SysetPageGetSh_getMappedCbValue(1, 0x0300, &v), SYSET_NOT_INITIALISED);
    EXPECT_EQ(SysetPageGetSh_getLookupTable(&length, &table), SYSET_INVALID);
    EXPECT_EQ(SysetPageGetSh_getChangeAttr(&attr), SYSET_ACCESS_ATTACH_FAILED);
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_NOT_MAPPED);
    EXPECT_TRUE(cap.slogs().empty());
    EXPECT_TRUE(cap.asserts().empty());
}

TEST(SysetPageFreshProcess, GetterBeforeAttach)
{
    // Runs the disabled test in a new image of this binary, so that no attach from earlier tests
    // carries over. The child reaches return 99 only if execl fails.
    int rc = runChild([] {
        execl("/proc/self/exe", "carcfg_tests", "--gtest_filter=DISABLED_SysetPageFresh.*",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        return 99;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(SysetPageClientTest, AttachResultsAndLogLines)
{
    CHmiDiagCapture cap;
    // With no page object yet, attach fails and writes the log line checked below.
    EXPECT_EQ(attach(), SYSET_NOT_MAPPED);  // no page yet
    ASSERT_FALSE(cap.slogs().empty());
    const CHmiDiagCapture::SSlogLine line = cap.slogs()[0];
    EXPECT_EQ(line.code, 0x100002);
    EXPECT_EQ(line.severity, 2);
    std::string prefix = "[SysetPage V=1.3,D=0,PID=" + std::to_string(getpid()) + ",TID=";
    // rfind(prefix, 0) equals 0 only when the line starts with prefix.
    EXPECT_EQ(line.text.rfind(prefix, 0), 0u) << line.text;
    EXPECT_NE(line.text.find(",F=SYSETPAGE_OPEN_SHARED_MEMORY_RONLY()] ERROR: shm_open('" + m_names.page +
                             "'): failed with <2|No such file or directory>"),
              std::string::npos)
        << line.text;
    // An empty page name is rejected as invalid.
    EXPECT_EQ(SysetPageGetSh_attach("", m_names.lock.c_str()), SYSET_INVALID);

    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    std::vector<unsigned char> page = defaultPage(0x0613, 0x11);
    ASSERT_TRUE(writer.create(page.data())) << writer.error();
    // An empty lock name lets the page be found, but attaching to the access object fails.
    EXPECT_EQ(SysetPageGetSh_attach(m_names.page.c_str(), ""), SYSET_ACCESS_ATTACH_FAILED);
    ASSERT_EQ(attach(), SYSET_OK);
    EXPECT_EQ(block1Byte(), 0x11u);
    // Attached: a further attach only refreshes, whatever it names.
    EXPECT_EQ(SysetPageGetSh_attach("/no-such-page", "/no-such-lock"), SYSET_OK);
    EXPECT_EQ(block1Byte(), 0x11u);
    SSysetChangeAttr attr;
    ASSERT_EQ(SysetPageGetSh_getChangeAttr(&attr), SYSET_OK);
    EXPECT_EQ(attr.nChangeCounter, 1u);
    EXPECT_GT(attr.nChangeTime, 0u);
    // A page whose image is not of format 1 is attached, but nothing can be read.
    page[0] = 7;
    ASSERT_TRUE(writer.write(page.data()));
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_BAD_FORMAT);
    EXPECT_EQ(block1Byte(), 0xEEu);
}

TEST_F(SysetPageClientTest, ChangesAppearOnlyAfterUpdate)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(defaultPage(0x0613, 0x11).data()));
    ASSERT_EQ(attach(), SYSET_OK);
    // The child lambda captures a copy of the names.
    const SNames names = m_names;
    int rc = runChild([names] {
        CSysetPageWriter other(names.page.c_str(), names.lock.c_str());
        std::vector<unsigned char> block(150, 0x22);
        return other.open() && other.setItem(1, block.data(), 150) ? 0 : 1;
    });
    ASSERT_EQ(rc, 0);
    SSysetChangeAttr attr;
    ASSERT_EQ(SysetPageGetSh_getChangeAttr(&attr), SYSET_OK);
    // The child's write raised the shared counter at once, but this process's snapshot changes
    // only on update().
    EXPECT_EQ(attr.nChangeCounter, 2u);  // the shared counter moved ...
    EXPECT_EQ(block1Byte(), 0x11u);      // ... the snapshot did not
    ASSERT_EQ(SysetPageGetSh_update(), SYSET_OK);
    EXPECT_EQ(block1Byte(), 0x22u);
    // A second update with nothing new keeps the same data.
    ASSERT_EQ(SysetPageGetSh_update(), SYSET_OK);
    EXPECT_EQ(block1Byte(), 0x22u);
}

TEST_F(SysetPageClientTest, VersionsOnTheAttachedPage)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(defaultPage(0x0612).data()));
    ASSERT_EQ(attach(), SYSET_OK);
    unsigned char b[150];
    unsigned int n = 0;
    EXPECT_EQ(SysetPageGetSh_getBuffer(1, 0x0600, b, 150, &n), SYSET_OK);
    // On a page at 0x0612, version 0x0600 is accepted and 0x0500 is refused.
    EXPECT_EQ(SysetPageGetSh_getBuffer(1, 0x0500, b, 150, &n), SYSET_VERSION_MISMATCH);
    // Item 1 has 150 bytes, so a 149-byte buffer is too small.
    EXPECT_EQ(SysetPageGetSh_getBuffer(1, 0x0600, b, 149, &n), SYSET_BUFFER_TOO_SMALL);
    // Byte 8 of the adjustment block is read with that block's version, 2; version 3 is refused.
    EXPECT_EQ(SysetPageGetSh_getBuffer(SysetId_makeRange(8, 1), 2, b, 1, &n), SYSET_OK);
    EXPECT_EQ(SysetPageGetSh_getBuffer(SysetId_makeRange(8, 1), 3, b, 1, &n), SYSET_VERSION_MISMATCH);
    unsigned int v = 0;
    ASSERT_EQ(SysetPageGetSh_getValue(SysetId_makeBitField(1, 3, 0xFF), 0x0600, &v), SYSET_OK);
    EXPECT_EQ(v, 250u);
    // The mapped read of the same field at version 0x0400 gives the same 250.
    ASSERT_EQ(SysetPageGetSh_getMappedCbValue(SysetId_makeBitField(1, 3, 0xFF), 0x0400, &v), SYSET_OK);
    EXPECT_EQ(v, 250u);
    unsigned short version = 0;
    ASSERT_EQ(SysetPageGetSh_getDataVersion(7, &version), SYSET_OK);
    EXPECT_EQ(version, 0x0612u);
    ASSERT_EQ(SysetPageGetSh_getBuffer(0xF0004001u, 0, b, 150, &n), SYSET_OK);
    EXPECT_EQ(n, 51u);
    unsigned short length = 0;
    const unsigned char* table = nullptr;
    ASSERT_EQ(SysetPageGetSh_getLookupTable(&length, &table), SYSET_OK);
    // 6 bytes per lookup entry, for 19 coding blocks, the adjustment block and 79 keys: 99 × 6 =
    // 594.
    EXPECT_EQ(length, (19u + 1u + 79u) * 6u);
}

TEST_F(SysetPageClientTest, SecondProcessWaitsForTheCreatorOfTheAccessObject)
{
    // This process plays the creator: it holds the new object's write lock
    // while it sizes and initialises it.
    int fd = SYSETPAGE_CREATE_SHARED_MEMORY(m_names.lock.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(hmi_fd_lock_ms(fd, true, 0), 0);
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const SNames names = m_names;
    // The child attaches and sends the change counter it sees through the pipe.
    pid_t child = startChild([names, pipeFd] {
        close(pipeFd[0]);
        void* obj = nullptr;
        if (SysetShAccObj_attach(names.lock.c_str(), &obj) != 0) {
            return 1;
        }
        SSysetChangeAttr attr = {static_cast<SSysetShAccObj*>(obj)->nChangeCounter, 0};
        return write(pipeFd[1], &attr.nChangeCounter, sizeof attr.nChangeCounter) == 4 ? 0 : 2;
    });
    // The parent closes its write end, so only the child can write into the pipe.
    close(pipeFd[1]);
    struct timespec ts = {0, 200 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    int status = 0;
    // After 200 ms the child has not exited, because attach waits while this process holds the
    // lock.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);  // still waiting for the object

    ASSERT_EQ(SYSETPAGE_RESIZE_SHARED_MEMORY(fd, sizeof(SSysetShAccObj)), 1);
    void* obj = SYSETPAGE_MAP_SHARED_MEMORY_RWRITE(fd, sizeof(SSysetShAccObj));
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(SysetShAccObj_init(obj), 0);
    // 4711 is set before the unlock, so the child can only read it if it mapped the object after
    // it was initialised.
    static_cast<SSysetShAccObj*>(obj)->nChangeCounter = 4711;
    ASSERT_EQ(hmi_fd_unlock(fd), 0);
    SYSETPAGE_CLOSE_SHARED_MEMORY(fd);

    EXPECT_EQ(waitChild(child), 0);
    unsigned int seen = 0;
    EXPECT_EQ(read(pipeFd[0], &seen, sizeof seen), 4);
    EXPECT_EQ(seen, 4711u);  // mapped the object this process initialised
    close(pipeFd[0]);
    SYSETPAGE_UNMAP_SHARED_MEMORY(obj, sizeof(SSysetShAccObj));
}

TEST_F(SysetPageClientTest, WriterProcessNeverTearsTheSnapshot)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(defaultPage(0x0613, 0).data()));
    ASSERT_EQ(attach(), SYSET_OK);
    const SNames names = m_names;
    pid_t child = startChild([names] {
        CSysetPageWriter other(names.page.c_str(), names.lock.c_str());
        if (!other.open()) {
            return 1;
        }
        std::vector<unsigned char> page = defaultPage(0x0613, 0);
        // 400 generations; every byte of block 1 carries the generation's value.
        for (unsigned int gen = 1; gen <= 400; ++gen) {
            // Whole image and single item in turn; every byte of block 1 is the generation.
            std::vector<unsigned char> block(150, static_cast<unsigned char>(gen));
            if (gen % 2 == 0) {
                // Even generations rewrite the whole image and odd ones write only item 1, so both
                // write paths are checked.
                std::vector<unsigned char> full = defaultPage(0x0613, static_cast<int>(gen & 0xFF));
                if (!other.write(full.data())) {
                    return 2;
                }
            } else if (!other.setItem(1, block.data(), 150)) {
                return 3;
            }
        }
        return 0;
    });
    unsigned int reads = 0;
    unsigned int torn = 0;
    int status = 0;
    // Reads until the child exits, and at least once even if the child finishes before the first
    // read.
    while (waitpid(child, &status, WNOHANG) == 0 || reads == 0) {
        ASSERT_EQ(SysetPageGetSh_update(), SYSET_OK);
        unsigned char b[150];
        unsigned int n = 0;
        ASSERT_EQ(SysetPageGetSh_getBuffer(1, 0x0600, b, sizeof b, &n), SYSET_OK);
        // Any byte that differs from b[0] means the snapshot mixes two generations.
        for (unsigned int i = 1; i < n; ++i) {
            torn += b[i] != b[0] ? 1 : 0;
        }
        ++reads;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(torn, 0u);
    ASSERT_EQ(SysetPageGetSh_update(), SYSET_OK);
    // The last generation, 400, is even, so the whole image was written with 400 & 0xFF = 144.
    EXPECT_EQ(block1Byte(), 400u & 0xFF);
}

TEST_F(SysetPageClientTest, StalledPeersBoundTheWaits)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(defaultPage().data()));
    ASSERT_EQ(attach(), SYSET_OK);
    // A writer that takes the write lock and stalls.
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const SNames names = m_names;
    pid_t child = startChild([names, pipeFd] {
        void* obj = nullptr;
        // The child takes the write lock through the writer attach and stays in pause() holding it
        // until it is killed.
        if (SysetShAccObj_attachWriter(names.lock.c_str(), -1, &obj) != 0 || SysetShAccObj_timedLockWrite(obj, 1) != 0) {
            return 1;
        }
        char c = 1;
        if (write(pipeFd[1], &c, 1) != 1) {
            return 2;
        }
        pause();
        return 0;
    });
    char c = 0;
    // Waits for the child's byte, so the lock is surely held before the reads below.
    ASSERT_EQ(read(pipeFd[0], &c, 1), 1);
    CHmiDiagCapture cap;
    // Both calls fail in bounded time instead of blocking on the stalled writer.
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_ACCESS_LOCK_FAILED);
    SSysetChangeAttr attr;
    EXPECT_EQ(SysetPageGetSh_getChangeAttr(&attr), SYSET_ACCESS_LOCK_FAILED);
    // The snapshot from before the stall stays readable; the default page's block byte is 0.
    EXPECT_EQ(block1Byte(), 0u);  // the snapshot stays readable
    kill(child, SIGKILL);
    waitChild(child);
    close(pipeFd[0]);
    close(pipeFd[1]);

    // The killed writer's lock is gone with it.
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_OK);

    // A process that died holding the creation lock: attach no longer takes
    // it, and the recovery releases it.
    void* sem = SYSET_OPEN_SEMAPHORE(m_names.create.c_str());
    ASSERT_NE(sem, nullptr);
    ASSERT_EQ(SYSET_WAIT_FOR_UNLOCK_SEMAPHORE(sem), 1);
    void* obj = nullptr;
    // Attach still succeeds even though the creation semaphore is held.
    EXPECT_EQ(SysetShAccObj_attach(m_names.lock.c_str(), &obj), 0);
    SysetShAccObj_detach(obj);
    SysetShAccObj_unlockAccessToShObj();
    ASSERT_EQ(SysetShAccObj_attach(m_names.lock.c_str(), &obj), 0);
    SysetShAccObj_detach(obj);
    // A second call on the free semaphore must not post it again; the value check below shows it
    // stayed at 1.
    SysetShAccObj_unlockAccessToShObj();  // the lock is free: nothing to do
    int value = -1;
    ASSERT_EQ(SYSET_GET_SEMAPHORE_VALUE(sem, &value), 1);
    EXPECT_EQ(value, 1);
    SYSET_CLOSE_SEMAPHORE(sem);
}

TEST_F(SysetPageClientTest, InterruptedWaitIsRepeated)
{
    // The instrumented attach waits on the creation lock.
    void* writerObj = nullptr;
    // Makes the access object, so that the child's attach waits only on the creation lock.
    ASSERT_EQ(SysetShAccObj_attachWriter(m_names.lock.c_str(), -1, &writerObj), 0);
    void* sem = SYSET_OPEN_SEMAPHORE(m_names.create.c_str());
    ASSERT_NE(sem, nullptr);
    // Holds the creation semaphore, so the child's instrumented attach blocks on it.
    ASSERT_EQ(SYSET_WAIT_FOR_UNLOCK_SEMAPHORE(sem), 1);
    const SNames names = m_names;
    pid_t child = startChild([names] {
        // Turns on the instrumented attach in the child only.
        setenv("SYSETPAGE_DEBUG_ULM", "1", 1);
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = onAlarm;  // no SA_RESTART: waits fail with EINTR
        sigaction(SIGALRM, &sa, nullptr);
        // Fires SIGALRM every 2 ms, so the blocked wait is interrupted again and again.
        struct itimerval it = {{0, 2000}, {0, 2000}};
        setitimer(ITIMER_REAL, &it, nullptr);
        CHmiDiagCapture cap;
        void* obj = nullptr;
        int rc = SysetShAccObj_attach(names.lock.c_str(), &obj);
        struct itimerval off = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &off, nullptr);
        bool warned = false;
        for (const auto& l : cap.slogs()) {
            warned = warned || l.text.find("WARNING: SYSETPAGE_COND_EINTR") != std::string::npos;
        }
        // The exit code tells the outcomes apart: 0 means attached and the EINTR warning was
        // logged, 3 means attached with no warning, 1 means attach failed.
        return rc == 0 && obj != nullptr ? (warned ? 0 : 3) : 1;
    });
    struct timespec ts = {0, 300 * 1000 * 1000};
    nanosleep(&ts, nullptr);
    // Releases the semaphore after 300 ms of interrupted waiting, so the child's attach can
    // finish.
    ASSERT_EQ(SYSET_UNLOCK_SEMAPHORE(sem), 1);
    SYSET_CLOSE_SEMAPHORE(sem);
    EXPECT_EQ(waitChild(child), 0);
    SysetShAccObj_detach(writerObj);
}

TEST_F(SysetPageClientTest, ObjectsAreForTheirOwnerOnly)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(defaultPage().data()));
    EXPECT_EQ(shmMode("/dev/shm" + m_names.page), 0600u);
    EXPECT_EQ(shmMode("/dev/shm" + m_names.lock), 0600u);
    // The writer needs no creation lock; where the instrumented attach makes
    // one, it is the owner's alone as well.
    EXPECT_EQ(shmMode("/dev/shm/sem." + m_names.create.substr(1)), 0xFFFFu);
    // This call creates the creation semaphore, also with mode 0600.
    SysetShAccObj_unlockAccessToShObj();
    EXPECT_EQ(shmMode("/dev/shm/sem." + m_names.create.substr(1)), 0600u);
    ASSERT_EQ(attach(), SYSET_OK);  // and the owner can read them
    EXPECT_EQ(block1Byte(), 0u);
}

TEST_F(SysetPageClientTest, InstrumentedAttach)
{
    struct {
        const char* variable;
        const char* value;
        int rc;
        const char* logged;
        // Each case sets one simulation variable and names the log text, return code and count of
        // fatal reports it must cause. The last case makes the final sem_post fail, and attach
        // returns -1.
        int fatal;
    } cases[] = {
        {nullptr, nullptr, 0, "Final sem_post() result: 'OK'", 0},
        {"SYSETPAGE_DEBUG_ULM_SIMU_SEMPOSTERRCNT", "3", 0, "snapshot 5 '4+:sem_post'", 0},
        {"SYSETPAGE_DEBUG_ULM_SIMU_GCORRUPT", "1", 0, "Guard buffer corrupted! [F=attachInstrumented,Line=", 0},
        {"SYSETPAGE_DEBUG_ULM_SIMU_SEMDESCCORRUPT", "1", 0, "semaphore descriptor changed", 0},
        {"SYSETPAGE_DEBUG_ULM_SIMU_SEMPOSTERRCNT", "6", -1, "Final sem_post() result: 'Bad file descriptor'", 1},
    };
    void* writerObj = nullptr;  // readers attach only to an object the writer made
    ASSERT_EQ(SysetShAccObj_attachWriter(m_names.lock.c_str(), -1, &writerObj), 0);
    // Debug mode stays on for every case; each case's own variable is set and unset around it.
    setenv("SYSETPAGE_DEBUG_ULM", "1", 1);
    for (const auto& c : cases) {
        if (c.variable != nullptr) {
            setenv(c.variable, c.value, 1);
        }
        // A fresh capture per case keeps each case's log lines apart.
        CHmiDiagCapture cap;
        void* obj = nullptr;
        EXPECT_EQ(SysetShAccObj_attach(m_names.lock.c_str(), &obj), c.rc) << c.logged;
        bool found = false;
        bool announced = false;
        for (const auto& l : cap.slogs()) {
            found = found || l.text.find(c.logged) != std::string::npos;
            announced = announced || l.text.find("Debug mode enabled, use instrumented attach ...") != std::string::npos;
        }
        EXPECT_TRUE(found) << c.logged;
        EXPECT_TRUE(announced);
        EXPECT_EQ(cap.fatalCount(), c.fatal) << c.logged;
        SysetShAccObj_detach(obj);
        // After the fatal case the creation semaphore is still held, and later attaches would
        // block without this recovery.
        if (c.fatal != 0) {
            // The creation lock was never given back: recover it.
            SysetShAccObj_unlockAccessToShObj();
        }
        if (c.variable != nullptr) {
            unsetenv(c.variable);
        }
    }
    unsetenv("SYSETPAGE_DEBUG_ULM");
    void* obj = nullptr;
    // A plain attach still works after all the simulated faults.
    ASSERT_EQ(SysetShAccObj_attach(m_names.lock.c_str(), &obj), 0);
    SysetShAccObj_detach(obj);
    SysetShAccObj_detach(writerObj);
}

TEST_F(SysetPageClientTest, ResetAttachStatusMapsAnew)
{
    CSysetPageWriter first(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(first.create(defaultPage(0x0613, 0x11).data()));
    SNames other = uniqueNames();
    CSysetPageWriter second(other.page.c_str(), other.lock.c_str());
    ASSERT_TRUE(second.create(defaultPage(0x0613, 0x22).data()));
    ASSERT_EQ(attach(), SYSET_OK);
    // Already attached, so this only refreshes the first page.
    ASSERT_EQ(SysetPageGetSh_attach(other.page.c_str(), other.lock.c_str()), SYSET_OK);
    EXPECT_EQ(block1Byte(), 0x11u);  // still the first page
    {
        CHmiDiagCapture cap;
        // Resetting logs one line at severity 6, and the next attach maps the page it names.
        SysetShAcc_resetAttachStatus();
        ASSERT_EQ(cap.slogs().size(), 1u);
        EXPECT_NE(cap.slogs()[0].text.find("DEBUG: Reset attach status from '0' to unknown ('11')"),
                  std::string::npos);
        EXPECT_EQ(cap.slogs()[0].severity, 6);
    }
    ASSERT_EQ(SysetPageGetSh_attach(other.page.c_str(), other.lock.c_str()), SYSET_OK);
    EXPECT_EQ(block1Byte(), 0x22u);
    SysetShAcc_resetAttachStatus();
    // Removes the second page's objects; no creation-semaphore name is passed.
    CSysetPageWriter::remove(other.page.c_str(), other.lock.c_str(), nullptr);
}

TEST_F(SysetPageClientTest, ThousandCreateRemoveCyclesLeaveNothingBehind)
{
    std::vector<unsigned char> page = defaultPage();
    for (unsigned int i = 0; i < 1000; ++i) {
        {
            CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
            ASSERT_TRUE(writer.create(page.data())) << i << " " << writer.error();
            // Without the reset, attach would only refresh the mapping from the previous cycle.
            SysetShAcc_resetAttachStatus();
            ASSERT_EQ(attach(), SYSET_OK) << i;
        }
        ASSERT_TRUE(CSysetPageWriter::remove(m_names.page.c_str(), m_names.lock.c_str(), m_names.create.c_str()));
    }
    SysetShAcc_resetAttachStatus();
    // Attaching to names that do not exist replaces the last mapping with none, so it is unmapped.
    ASSERT_EQ(SysetPageGetSh_attach("/carcfgtest-none", "/carcfgtest-none"), SYSET_NOT_MAPPED);  // unmaps the last
    EXPECT_FALSE(shmExists(m_names.page));
    EXPECT_FALSE(shmExists(m_names.lock));
    EXPECT_FALSE(shmExists("/sem." + m_names.create.substr(1)));
    std::ifstream maps("/proc/self/maps");
    std::string line;
    unsigned int mapped = 0;
    // Counts mappings left in this process whose path contains "/carcfgtest-"; there must be none.
    while (std::getline(maps, line)) {
        mapped += line.find("/carcfgtest-") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(mapped, 0u);
}
