// The settings page under faults and other local users, with real processes:
// writers and readers killed at any moment, objects planted by another user,
// a lock name that names the page, and a page removed and made anew.
#include "CCarCfgService.h"
#include "CHmiVariantServer.h"
#include "CSysetPageWriter.h"
#include "CodingTestUtil.h"
#include "SysetPageGetSh.h"
#include "SysetPageGet.h"
#include "SysetPagePosix.h"
#include "SysetPageTestUtil.h"
#include "SysetPageTypes.h"
#include "SysetShAccObj.h"

#include "HmiDiagCapture.h"
#include "HmiPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace syset_test;

namespace {

const unsigned int kBlock1 = 150;
const unsigned int kBlock3 = 150;

typedef CPageNamesTest SysetPageFaultTest;

// A page whose blocks 1 and 3 are each filled with 'fill': a copy taken in the
// middle of a change shows mixed bytes.
std::vector<unsigned char> pageOf(unsigned char fill)
{
    CSysetPageImage image;
    image.addDefaults(0x0613, 2);
    std::vector<unsigned char> block(kBlock1, fill);
    image.setValue(1, block.data(), kBlock1);
    image.setValue(3, block.data(), kBlock3);
    std::vector<unsigned char> page(SYSETPAGE_SIZE);
    image.build(page.data());
    return page;
}

// Whether the snapshot's blocks are whole: every byte of block 1 the same, and
// of block 3. The fill of block 1, or -1 when torn or unreadable.
int wholeFill()
{
    unsigned char b[kBlock1];
    unsigned char c[kBlock3];
    unsigned int n = 0;
    unsigned int m = 0;
    if (SysetPageGetSh_getBuffer(1, 0x0600, b, sizeof b, &n) != SYSET_OK ||
        SysetPageGetSh_getBuffer(3, 0x0600, c, sizeof c, &m) != SYSET_OK || n != kBlock1 || m != kBlock3) {
        return -1;
    }
    for (unsigned int i = 1; i < n; ++i) {
        if (b[i] != b[0]) {
            return -1;
        }
    }
    for (unsigned int i = 1; i < m; ++i) {
        if (c[i] != c[0]) {
            return -1;
        }
    }
    return b[0];
}

// For a child: 0 when a new attach to the page shows blocks filled with 'fill'.
int newReaderSees(const SNames& names, int fill)
{
    SysetShAcc_resetAttachStatus();
    return SysetPageGetSh_attach(names.page.c_str(), names.lock.c_str()) == SYSET_OK && wholeFill() == fill ? 0 : 1;
}

// A child writing without end: whole pages (blocks 1 and 3 alike) and single
// items (block 1 only) in turn. With 'bCreate' every page is written by a new
// create, so that kills fall into the creation of the objects too. The pages
// are made beforehand, so that the child spends its time in the changes.
int endlessWriter(const SNames& names, bool bCreate, std::vector<unsigned char> page)
{
    CHmiDiagCapture quiet;
    SSysetPage parsed;
    const unsigned char* block1 = nullptr;
    const unsigned char* block3 = nullptr;
    unsigned int size = 0;
    unsigned short version = 0;
    if (SysetPageGet_init(&parsed, page.data()) != SYSET_OK ||
        SysetPageGet_locate(&parsed, 1, &block1, &size, &version) != SYSET_OK ||
        SysetPageGet_locate(&parsed, 3, &block3, &size, &version) != SYSET_OK) {
        return 3;
    }
    unsigned char* fill1 = page.data() + (block1 - page.data());
    unsigned char* fill3 = page.data() + (block3 - page.data());
    for (unsigned int gen = 1;; ++gen) {
        CSysetPageWriter writer(names.page.c_str(), names.lock.c_str());
        memset(fill1, static_cast<int>(gen & 0xFF), kBlock1);
        memset(fill3, static_cast<int>(gen & 0xFF), kBlock3);
        if (bCreate ? !writer.create(page.data()) : !writer.open()) {
            return 1;
        }
        for (unsigned int i = 0; i < 200 && !bCreate; ++i, ++gen) {
            memset(fill1, static_cast<int>(gen & 0xFF), kBlock1);
            memset(fill3, static_cast<int>(gen & 0xFF), kBlock3);
            const bool bOk = gen % 2 == 0 ? writer.write(page.data()) : writer.setItem(1, fill1, kBlock1);
            if (!bOk) {
                return 2;
            }
        }
    }
}

// A child refreshing without end; counts torn snapshots in '*torn'.
int endlessReader(const SNames& names, volatile unsigned int* torn)
{
    CHmiDiagCapture quiet;
    SysetShAcc_resetAttachStatus();
    for (;;) {
        const int rc = SysetPageGetSh_attach(names.page.c_str(), names.lock.c_str());
        if (rc != SYSET_OK) {
            continue;  // the writer is making the objects anew
        }
        for (unsigned int i = 0; i < 100; ++i) {
            if (SysetPageGetSh_update() == SYSET_OK) {
                // A single-item change leaves blocks 1 and 3 apart, but each whole.
                if (wholeFill() < 0) {
                    __atomic_add_fetch(torn, 1u, __ATOMIC_RELAXED);
                }
            }
            usleep(20);  // a busy reader, but one that leaves the writer room
        }
    }
}

// What the host does at start: a variant server on the page. Its VA checksum
// through a pipe, or 0 when the page could not be read.
unsigned int hostChecksum(const SNames& names)
{
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    const int rc = runChild([names, fds] {
        close(fds[0]);
        SysetShAcc_resetAttachStatus();
        coding_test::CPropertyHost host;
        unsigned int sum = 0;
        {
            CHmiVariantServer vs(eProcUnitRoleMain);
            vs.setCodingPage(names.page.c_str(), names.lock.c_str());
            vs.init();
            if (vs.getCodingService() != nullptr && vs.getCodingService()->isAttached()) {
                sum = vs.getVACheckSum();
            }
        }
        return write(fds[1], &sum, sizeof sum) == static_cast<ssize_t>(sizeof sum) ? 0 : 1;
    }, 60);
    close(fds[1]);
    unsigned int sum = 0;
    if (rc != 0 || read(fds[0], &sum, sizeof sum) != static_cast<ssize_t>(sizeof sum)) {
        sum = 0;
    }
    close(fds[0]);
    return sum;
}

// Runs 'fn' as the user and group nobody (65534) in a child; its result.
int asNobody(const std::function<int()>& fn)
{
    return runChild([fn] {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            return 90;
        }
        return fn();
    }, 30);
}

// Plants a shared-memory object of 'size' bytes, mode 'mode', as the calling user.
bool plant(const std::string& name, unsigned int size, unsigned int mode)
{
    const int fd = hmi_shm_open(name.c_str(), HMI_SHM_RDWR | HMI_SHM_CREATE | HMI_SHM_EXCL, mode);
    if (fd < 0) {
        return false;
    }
    const bool bOk = hmi_fd_set_access(fd, -1, mode) == 0 && hmi_fd_truncate(fd, size) == 0;
    hmi_fd_close(fd);
    return bOk;
}

std::vector<unsigned char> objectBytes(const std::string& name)
{
    std::vector<unsigned char> bytes;
    FILE* f = fopen(("/dev/shm" + name).c_str(), "rb");
    if (f != nullptr) {
        unsigned char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
            bytes.insert(bytes.end(), buf, buf + n);
        }
        fclose(f);
    }
    return bytes;
}

bool logged(const CHmiDiagCapture& cap, const std::string& text)
{
    for (const auto& l : cap.slogs()) {
        if (l.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

// Writers and readers killed at random moments (holding the write lock, a read
// lock, or in the middle of making the objects) never block the page for the
// next writer, reader or host start, and no reader ever sees a torn page.
TEST_F(SysetPageFaultTest, KilledWritersAndReadersNeverBlockThePage)
{
    const std::vector<unsigned char> reference = pageOf(0x5A);
    {
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(writer.create(reference.data())) << writer.error();
    }
    const unsigned int cleanSum = hostChecksum(m_names);
    ASSERT_NE(cleanSum, 0u);

    void* shared = mmap(nullptr, sizeof(unsigned int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    volatile unsigned int* torn = static_cast<volatile unsigned int*>(shared);
    *torn = 0;

    std::mt19937 random(static_cast<unsigned int>(getpid()));
    const std::vector<unsigned char> blank = pageOf(0);
    const SNames names = m_names;
    unsigned long long worstMs = 0;
    unsigned int undone = 0;  // rounds whose writer died half-way through a change
    for (unsigned int round = 0; round < 200; ++round) {
        const bool bCreate = round % 8 == 7;
        if (bCreate) {
            ASSERT_TRUE(CSysetPageWriter::remove(names.page.c_str(), names.lock.c_str(), nullptr, true));
        }
        const pid_t writer = startChild([names, bCreate, blank] { return endlessWriter(names, bCreate, blank); });
        const pid_t reader = startChild([names, torn] { return endlessReader(names, torn); });
        ASSERT_GT(writer, 0);
        ASSERT_GT(reader, 0);
        // Each dies at a moment of its own.
        const unsigned int writerUs = 500 + random() % 5000;
        const unsigned int readerUs = 500 + random() % 5000;
        usleep(writerUs < readerUs ? writerUs : readerUs);
        kill(writerUs < readerUs ? writer : reader, SIGKILL);
        usleep(writerUs < readerUs ? readerUs - writerUs : writerUs - readerUs);
        kill(writer, SIGKILL);
        kill(reader, SIGKILL);
        // A writer that stopped by itself failed: it must have been killed.
        EXPECT_EQ(waitChild(writer, 30), 128 + SIGKILL) << "round " << round;
        EXPECT_EQ(waitChild(reader, 30), 128 + SIGKILL) << "round " << round;

        // The next writer gets the page at once (a page whose first image
        // was never written, or objects never made, it makes whole).
        const unsigned long long start = hmi_monotonic_ms();
        CHmiDiagCapture cap;
        CSysetPageWriter next(names.page.c_str(), names.lock.c_str());
        ASSERT_TRUE(next.open() ? next.write(reference.data()) : next.create(reference.data()))
            << "round " << round << ": " << next.error();
        undone += logged(cap, "a writer died while changing the page") ? 1 : 0;
        const unsigned long long took = hmi_monotonic_ms() - start;
        worstMs = took > worstMs ? took : worstMs;
    }
    EXPECT_EQ(*torn, 0u);
    munmap(shared, sizeof(unsigned int));

    // Write, read and start the host, each bounded.
    unsigned long long start = hmi_monotonic_ms();
    {
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(writer.open()) << writer.error();
        ASSERT_TRUE(writer.write(reference.data())) << writer.error();
    }
    const unsigned long long writeMs = hmi_monotonic_ms() - start;
    start = hmi_monotonic_ms();
    ASSERT_EQ(attach(), SYSET_OK);
    EXPECT_EQ(wholeFill(), 0x5A);
    const unsigned long long readMs = hmi_monotonic_ms() - start;
    start = hmi_monotonic_ms();
    EXPECT_EQ(hostChecksum(m_names), cleanSum);
    const unsigned long long hostMs = hmi_monotonic_ms() - start;
    printf("[ measured ] %u of 200 writers died half-way through a change; worst next writer %llu ms, write %llu ms, "
           "attach and read %llu ms, host start %llu ms\n",
           undone, worstMs, writeMs, readMs, hostMs);
}

// A writer killed in the middle of a change: readers get the page as it was
// before the change, and the next writer puts it back before its own change.
TEST_F(SysetPageFaultTest, HalfDoneChangeIsNeverSeen)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(pageOf(0x11).data())) << writer.error();
    ASSERT_EQ(attach(), SYSET_OK);
    // The child takes the write lock, marks a change and tears block 1, as a
    // writer killed inside its copy leaves it, and dies.
    const SNames names = m_names;
    ASSERT_EQ(128 + SIGKILL, runChild([names] {
                  void* obj = nullptr;
                  if (SysetShAccObj_attachWriter(names.lock.c_str(), -1, &obj) != 0 ||
                      SysetShAccObj_timedLockWrite(obj, 1) != 0) {
                      return 1;
                  }
                  SSysetShAccObj* acc = static_cast<SSysetShAccObj*>(obj);
                  const int fd = hmi_shm_open(names.page.c_str(), HMI_SHM_RDWR, 0);
                  unsigned char* page = static_cast<unsigned char*>(hmi_shm_map(fd, SYSETPAGE_SIZE, true));
                  memcpy(acc->aBackup, page, SYSETPAGE_SIZE);
                  acc->nState = SYSET_ACCOBJ_CHANGING;
                  memset(page, 0x22, SYSETPAGE_SIZE / 2);  // half a new page
                  ++acc->nChangeCounter;
                  raise(SIGKILL);
                  return 2;
              }));
    // A reader attaching now, and the attached one refreshing, get the old page.
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_OK);
    EXPECT_EQ(wholeFill(), 0x11);
    EXPECT_EQ(0, runChild([names] { return newReaderSees(names, 0x11); }));
    // The next writer restores the page first, then changes block 3 only.
    CHmiDiagCapture cap;
    CSysetPageWriter next(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(next.open()) << next.error();
    std::vector<unsigned char> block(kBlock3, 0x11);
    ASSERT_TRUE(next.setItem(3, block.data(), kBlock3)) << next.error();
    EXPECT_TRUE(logged(cap, "a writer died while changing the page '" + m_names.page + "'"));
    std::vector<unsigned char> image(SYSETPAGE_SIZE);
    ASSERT_TRUE(next.read(image.data()));
    EXPECT_EQ(image, pageOf(0x11));
    ASSERT_EQ(SysetPageGetSh_update(), SYSET_OK);
    EXPECT_EQ(wholeFill(), 0x11);
}

// Objects someone else made under the page's names are never taken over, and
// readers do not use objects that others may write.
TEST_F(SysetPageFaultTest, ObjectsOfOtherUsersAreRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct {
        const char* what;
        bool bNobody;       // planted by uid 65534, else by this user
        unsigned int mode;
        bool bLock;         // the access object's name, else the page's
        const char* owner;  // in the refusal
    } cases[] = {
        {"page of nobody, 0666", true, 0666, false, "owner uid 65534, mode 0666"},
        {"page of nobody, 0600", true, 0600, false, "owner uid 65534, mode 0600"},
        {"own page, 0666", false, 0666, false, "mode 0666"},
        {"own page, 0620", false, 0620, false, "mode 0620"},
        {"access object of nobody, 0666", true, 0666, true, "owner uid 65534, mode 0666"},
        {"own access object, 0606", false, 0606, true, "mode 0606"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SNames names = uniqueNames();
        const std::string target = c.bLock ? names.lock : names.page;
        const unsigned int size = c.bLock ? 0 : SYSETPAGE_SIZE;
        if (c.bNobody) {
            ASSERT_EQ(asNobody([&] { return plant(target, size, c.mode) ? 0 : 1; }), 0);
        } else {
            ASSERT_TRUE(plant(target, size, c.mode));
        }
        const std::vector<unsigned char> before = objectBytes(target);
        CSysetPageWriter writer(names.page.c_str(), names.lock.c_str());
        EXPECT_FALSE(writer.create(pageOf(0x33).data()));
        EXPECT_NE(writer.error().find("'" + target + "'"), std::string::npos) << writer.error();
        EXPECT_NE(writer.error().find(c.owner), std::string::npos) << writer.error();
        EXPECT_EQ(writer.error().find('\n'), std::string::npos);
        EXPECT_EQ(objectBytes(target), before);  // not written
        struct stat st;
        ASSERT_EQ(stat(("/dev/shm" + target).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
        // Nor does a plain remove take it away; forced, it goes.
        std::string error;
        EXPECT_FALSE(CSysetPageWriter::remove(names.page.c_str(), names.lock.c_str(), nullptr, false, &error));
        EXPECT_NE(error.find("'" + target + "'"), std::string::npos) << error;
        EXPECT_TRUE(CSysetPageWriter::remove(names.page.c_str(), names.lock.c_str(), nullptr, true));
        EXPECT_NE(stat(("/dev/shm" + target).c_str(), &st), 0);
    }

    // A reader refuses a page that others may write, whoever made it.
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(pageOf(0x44).data())) << writer.error();
    ASSERT_EQ(chmod(("/dev/shm" + m_names.page).c_str(), 0666), 0);
    {
        CHmiDiagCapture cap;
        EXPECT_EQ(attach(), SYSET_NOT_MAPPED);
        EXPECT_TRUE(logged(cap, "page '" + m_names.page + "' (owner uid 0, mode 0666) may be written by others"));
    }
    ASSERT_EQ(chmod(("/dev/shm" + m_names.page).c_str(), 0600), 0);
    ASSERT_EQ(chown(("/dev/shm" + m_names.lock).c_str(), 65534, 65534), 0);
    EXPECT_FALSE(writer.open());  // the access object is nobody's now
    EXPECT_NE(writer.error().find("owner uid 65534"), std::string::npos) << writer.error();
}

// Objects the writer makes are its own: 0600, or 0640 for a readers' group,
// whatever the creation mask; a reader of that group reads the page.
TEST_F(SysetPageFaultTest, ReadersGroupMayRead)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const mode_t oldMask = umask(077);
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    writer.setReaderGroup(65534);
    const bool bCreated = writer.create(pageOf(0x66).data());
    umask(oldMask);
    ASSERT_TRUE(bCreated) << writer.error();
    for (const std::string& name : {m_names.page, m_names.lock}) {
        struct stat st;
        ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
    }
    const SNames names = m_names;
    // A reader of the group (not the owner) attaches and reads.
    EXPECT_EQ(0, asNobody([names] { return newReaderSees(names, 0x66); }));
}

// An access object its creator did not finish (it died before the marker,
// the last field it writes) is made anew by the next writer, whatever else
// the creator had written; readers then attach to it.
TEST_F(SysetPageFaultTest, UnfinishedAccessObjectIsMadeAnew)
{
    struct SCase {
        const char* what;
        size_t size;
        unsigned int format;  // written before the marker
    };
    const SCase cases[] = {
        {"created, not sized", 0, 0},
        {"sized, nothing written", sizeof(SSysetShAccObj), 0},
        {"format written, marker not", sizeof(SSysetShAccObj), SYSET_ACCOBJ_FORMAT},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CSysetPageWriter::remove(m_names.page.c_str(), m_names.lock.c_str(), nullptr, true));
        {
            CSysetPageWriter first(m_names.page.c_str(), m_names.lock.c_str());
            ASSERT_TRUE(first.create(pageOf(0x21).data())) << first.error();
        }
        std::vector<unsigned char> half(c.size, 0);
        if (c.size >= sizeof(SSysetShAccObj)) {
            SSysetShAccObj obj = {};
            obj.nFormat = c.format;
            obj.nState = SYSET_ACCOBJ_WHOLE;
            memcpy(half.data(), &obj, sizeof obj);
        }
        FILE* f = fopen(("/dev/shm" + m_names.lock).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!half.empty()) {
            ASSERT_EQ(fwrite(half.data(), 1, half.size(), f), half.size());
        }
        ASSERT_EQ(fclose(f), 0);

        CHmiDiagCapture cap;
        CSysetPageWriter next(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(next.open()) << next.error();
        ASSERT_TRUE(next.write(pageOf(0x22).data())) << next.error();
        EXPECT_TRUE(logged(cap, "was left unfinished by its creator: made anew"));
        ASSERT_EQ(attach(), SYSET_OK);
        EXPECT_EQ(wholeFill(), 0x22);
    }
}

// A creation lock planted with value 0 (as a dead holder leaves it, or another
// user) keeps neither writers nor readers waiting.
TEST_F(SysetPageFaultTest, PlantedCreationLockBlocksNobody)
{
    void* sem = hmi_named_sem_open(m_names.create.c_str(), true, 0666, 0);
    ASSERT_NE(sem, nullptr);
    const unsigned long long start = hmi_monotonic_ms();
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(pageOf(0x77).data())) << writer.error();
    ASSERT_EQ(attach(), SYSET_OK);
    EXPECT_EQ(wholeFill(), 0x77);
    printf("[ measured ] create and attach beside a held creation lock: %llu ms\n", hmi_monotonic_ms() - start);
    hmi_named_sem_close(sem);
}

// A reader (or writer) whose lock name names the page refuses it: the page
// stays as it was, and correctly named readers go on attaching.
TEST_F(SysetPageFaultTest, LockNameOfThePageIsRefused)
{
    CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
    ASSERT_TRUE(writer.create(pageOf(0x12).data())) << writer.error();
    const std::vector<unsigned char> before = objectBytes(m_names.page);
    const SNames names = m_names;
    EXPECT_EQ(0, runChild([names] {
                  SysetShAcc_resetAttachStatus();
                  CHmiDiagCapture cap;
                  const int rc = SysetPageGetSh_attach(names.page.c_str(), names.page.c_str());
                  SysetPageGetSh_update();
                  return rc == SYSET_ACCESS_ATTACH_FAILED &&
                                 logged(cap, "'" + names.page + "' is not an access object (8192 bytes")
                             ? 0
                             : 1;
              }));
    CSysetPageWriter wrong(m_names.page.c_str(), m_names.page.c_str());
    EXPECT_FALSE(wrong.open());
    EXPECT_NE(wrong.error().find("'" + m_names.page + "' is not an access object"), std::string::npos)
        << wrong.error();
    // A page name that names the access object: read, but never written.
    const std::vector<unsigned char> lockBefore = objectBytes(m_names.lock);
    CSysetPageWriter swapped(m_names.lock.c_str(), m_names.lock.c_str());
    EXPECT_FALSE(swapped.open());
    EXPECT_EQ(objectBytes(m_names.page), before);
    EXPECT_EQ(objectBytes(m_names.lock), lockBefore);
    ASSERT_EQ(attach(), SYSET_OK);
    EXPECT_EQ(wholeFill(), 0x12);
}

// An attached reader notices that its page was removed: it attaches to the
// page made anew under the same names, or tells that the page is gone.
TEST_F(SysetPageFaultTest, RemovedPageIsNoticed)
{
    {
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(writer.create(pageOf(0x01).data()));
        for (unsigned char i = 2; i < 9; ++i) {
            ASSERT_TRUE(writer.write(pageOf(i).data()));  // counter 8 on the old page
        }
    }
    ASSERT_EQ(attach(), SYSET_OK);
    EXPECT_EQ(wholeFill(), 0x08);
    ASSERT_TRUE(CSysetPageWriter::remove(m_names.page.c_str(), m_names.lock.c_str(), nullptr));
    {
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(writer.create(pageOf(0x42).data()));  // counter 1 on the new one
    }
    {
        CHmiDiagCapture cap;
        EXPECT_EQ(SysetPageGetSh_update(), SYSET_OK);
        EXPECT_EQ(wholeFill(), 0x42);
        EXPECT_TRUE(logged(cap, "page '" + m_names.page + "' was removed: attaching anew"));
    }
    ASSERT_TRUE(CSysetPageWriter::remove(m_names.page.c_str(), m_names.lock.c_str(), nullptr));
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_NOT_MAPPED);
    EXPECT_EQ(SysetPageGetSh_attach(m_names.page.c_str(), m_names.lock.c_str()), SYSET_NOT_MAPPED);
    EXPECT_EQ(wholeFill(), 0x42);  // the last snapshot stays readable
    {
        CSysetPageWriter writer(m_names.page.c_str(), m_names.lock.c_str());
        ASSERT_TRUE(writer.create(pageOf(0x43).data()));
    }
    EXPECT_EQ(SysetPageGetSh_update(), SYSET_OK);  // and the page comes back
    EXPECT_EQ(wholeFill(), 0x43);
}
