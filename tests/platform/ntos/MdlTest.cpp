// MDLs over non-paged pool: one user view per mapping, owned by the simulated process that made it.
#include "KernelFixture.h"

#include "ntos/ClientMemory.h"

#include <set>
#include <utility>

namespace ntos::test {
namespace {

class Mdls : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // Three pages, because two pages starting 100 bytes in run into a third page.
        m_block = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, 3 * PAGE_SIZE, 'ltsT'));
        RtlZeroMemory(m_block, 3 * PAGE_SIZE);
        m_mdl = IoAllocateMdl(m_block + 100, 2 * PAGE_SIZE, FALSE, FALSE, nullptr);
        // Fills in the MDL's page information for non-paged pool; mapping and the address queries
        // below rely on it.
        MmBuildMdlForNonPagedPool(m_mdl);
    }

    void TearDown() override
    {
        IoFreeMdl(m_mdl);
        ExFreePoolWithTag(m_block, 'ltsT');
        KernelTest::TearDown();
    }

    // Maps the MDL into whichever simulated process is current for this thread, so each test
    // switches process with SetThreadProcess first.
    PUCHAR MapToUser()
    {
        return static_cast<PUCHAR>(
            MmMapLockedPagesSpecifyCache(m_mdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority));
    }

    // ProbeForRead throws NtStatusException when the byte can't be read, and this turns that into
    // false.
    static bool Readable(const void* p)
    {
        try {
            ProbeForRead(p, 1, 1);
            return true;
        } catch (const NtStatusException&) {
            return false;
        }
    }

    PUCHAR m_block = nullptr;
    PMDL m_mdl = nullptr;
};

TEST_F(Mdls, DescribesTheBuffer)
{
    EXPECT_EQ(MmGetMdlVirtualAddress(m_mdl), m_block + 100);
    EXPECT_EQ(MmGetMdlByteCount(m_mdl), 2u * PAGE_SIZE);
    EXPECT_EQ(MmGetMdlByteOffset(m_mdl), 100u);
    // For non-paged pool, both the system address and a kernel-mode mapping are the buffer itself.
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(m_mdl, NormalPagePriority), m_block + 100);
    EXPECT_EQ(MmMapLockedPagesSpecifyCache(m_mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority),
              m_block + 100);
}

TEST_F(Mdls, EveryUserMappingIsANewViewOfTheSameMemory)
{
    SetThreadProcess(7);
    PUCHAR first = MapToUser();
    SetThreadProcess(8);
    PUCHAR second = MapToUser();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // A view keeps the buffer's 100-byte offset within its first page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % PAGE_SIZE, 100u);
    // Offset 5000 of the view is byte 5100 of the block, on the second page; writes through the
    // block or through either view are seen by all three.
    m_block[100 + 5000] = 0x3C;
    EXPECT_EQ(first[5000], 0x3C);
    EXPECT_EQ(second[5000], 0x3C);
    second[1] = 0x77;
    EXPECT_EQ(m_block[101], 0x77);

    // Unmapping one view leaves the other process's view readable.
    MmUnmapLockedPages(second, m_mdl);
    EXPECT_FALSE(Readable(second)) << "the view is really gone";
    EXPECT_TRUE(Readable(first));
    SetThreadProcess(7);
    MmUnmapLockedPages(first, m_mdl);
}

// An unmap from the wrong process is reported and does nothing. Attaching to the owner process
// lets the same thread unmap it.
TEST_F(Mdls, AViewIsUnmappedOnlyInItsOwnProcess)
{
    SetThreadProcess(7);
    PUCHAR view = MapToUser();
    SetThreadProcess(8);
    MmUnmapLockedPages(view, m_mdl);
    EXPECT_TRUE(Mentions(TakeViolations(), "view of process 7 from process 8"));
    EXPECT_TRUE(Readable(view));

    // The owner's context, as a driver reaches it from another process.
    KAPC_STATE state;
    // Attaching to the thread's own process and detaching again leaves process 8 current.
    SetThreadProcess(8);
    KeStackAttachProcess(reinterpret_cast<PRKPROCESS>(PsGetCurrentProcess()), &state);
    KeUnstackDetachProcess(&state);
    SetThreadProcess(7);
    PEPROCESS owner = PsGetCurrentProcess();
    SetThreadProcess(8);
    KeStackAttachProcess(owner, &state);
    // While attached, the current process id reads as the owner's, 7; after detaching it is 8
    // again.
    EXPECT_EQ(PsGetCurrentProcessId(), reinterpret_cast<HANDLE>(uintptr_t{7}));
    MmUnmapLockedPages(view, m_mdl);
    KeUnstackDetachProcess(&state);
    EXPECT_EQ(PsGetCurrentProcessId(), reinterpret_cast<HANDLE>(uintptr_t{8}));
    EXPECT_FALSE(Readable(view));
}

// Processes outside this one, as a session host's clients are: each has an address space of its own,
// so the views of both come back at one address.
class TwinProcesses : public ClientMemory {
public:
    static constexpr uintptr_t kViewBase = 0x7f0000000000;

    // Claims only processes 7 and 8, so only their mappings are sent here.
    bool Serves(uint32_t processId) override { return processId == 7 || processId == 8; }
    bool Probe(uint32_t, uintptr_t, uintptr_t, bool) override { return false; }
    bool Read(uint32_t, uintptr_t, void*, size_t) override { return false; }
    bool Write(uint32_t, uintptr_t, const void*, size_t) override { return false; }
    // Every view comes back at kViewBase, and mapped records which process holds a view at which
    // base.
    uintptr_t MapView(uint32_t processId, int, off_t, size_t) override
    {
        mapped.insert({processId, kViewBase});
        return kViewBase;
    }
    void UnmapView(uint32_t processId, uintptr_t base, size_t) override { mapped.erase({processId, base}); }

    std::set<std::pair<uint32_t, uintptr_t>> mapped;  // process, base
};

// Installs TwinProcesses for process 7 and 8 views. TearDown runs Mdls::TearDown, which frees the
// MDL, before removing it.
class ClientViews : public Mdls {
protected:
    void SetUp() override
    {
        Mdls::SetUp();
        SetClientMemory(&m_processes);
    }

    void TearDown() override
    {
        Mdls::TearDown();
        SetClientMemory(nullptr);
    }

    TwinProcesses m_processes;
};

// Both processes get a view at the same address, so only the current process decides which mapping
// an unmap removes. Both unmap orders are tried.
TEST_F(ClientViews, ViewsOfTwoProcessesAtOneAddressAreEachUnmappedInTheirOwnProcess)
{
    for (const auto& [firstOut, lastOut] : {std::pair{7u, 8u}, std::pair{8u, 7u}}) {
        SCOPED_TRACE(firstOut);
        SetThreadProcess(7);
        PUCHAR view = MapToUser();
        SetThreadProcess(8);
        EXPECT_EQ(MapToUser(), view);

        SetThreadProcess(firstOut);
        MmUnmapLockedPages(view, m_mdl);
        const std::set<std::pair<uint32_t, uintptr_t>> stays{{lastOut, TwinProcesses::kViewBase}};
        EXPECT_EQ(m_processes.mapped, stays);
        SetThreadProcess(lastOut);
        MmUnmapLockedPages(view, m_mdl);
        EXPECT_TRUE(m_processes.mapped.empty());
    }
}

// Freeing the MDL with a user view still mapped is reported, and the view is removed with it.
TEST_F(Mdls, FreeingAnMdlThatStillHasViewsIsReported)
{
    PUCHAR view = MapToUser();
    ASSERT_NE(view, nullptr);
    IoFreeMdl(m_mdl);
    EXPECT_TRUE(Mentions(TakeViolations(), "still has 1 user views"));
    EXPECT_FALSE(Readable(view));
    // A fresh MDL, so that TearDown's IoFreeMdl does not free the one already freed.
    m_mdl = IoAllocateMdl(m_block, 16, FALSE, FALSE, nullptr);  // for the teardown
}

// A 64-byte pool block can't be mapped into a process: the mapping throws, and the test catches
// STATUS_INSUFFICIENT_RESOURCES.
TEST_F(Mdls, SmallPoolCannotBeMappedToAProcess)
{
    PVOID small = ExAllocatePoolWithTag(NonPagedPool, 64, 'ltsT');
    PMDL mdl = IoAllocateMdl(small, 64, FALSE, FALSE, nullptr);
    MmBuildMdlForNonPagedPool(mdl);
    NTSTATUS status = STATUS_SUCCESS;
    try {
        MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority);
    } catch (const NtStatusException& e) {
        status = e.Status();
    }
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    IoFreeMdl(mdl);
    ExFreePoolWithTag(small, 'ltsT');
}

}  // namespace
}  // namespace ntos::test
