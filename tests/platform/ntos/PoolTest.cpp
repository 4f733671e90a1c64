// Pool: counted per tag, tag checked at free, never zeroed.
#include "KernelFixture.h"

namespace ntos::test {
namespace {

// Adds nothing to KernelTest; each test below frees every block it takes, so the per-tag counts
// start from zero.
class Pool : public KernelTest {};

TEST_F(Pool, CountsBlocksPerTag)
{
    PVOID a = ExAllocatePoolWithTag(NonPagedPool, 16, 'AtsT');
    PVOID b = ExAllocatePoolWithTag(NonPagedPool, 3 * PAGE_SIZE, 'AtsT');
    PVOID c = ExAllocatePoolWithTag(NonPagedPool, 16, 'BtsT');
    EXPECT_EQ(PoolAllocations('AtsT'), 2u);
    EXPECT_EQ(PoolAllocations('BtsT'), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % PAGE_SIZE, 0u) << "a page or more comes page-aligned";
    ExFreePoolWithTag(a, 'AtsT');
    ExFreePoolWithTag(b, 'AtsT');
    ExFreePool(c);
    EXPECT_EQ(PoolAllocations('AtsT'), 0u);
    EXPECT_EQ(PoolAllocations('BtsT'), 0u);
}

TEST_F(Pool, FreeingWithAnotherTagOrTwiceIsReported)
{
    PVOID a = ExAllocatePoolWithTag(NonPagedPool, 8, 'AtsT');
    // The block is freed even though the tags differ: the untagged free below is then reported as
    // not allocated.
    ExFreePoolWithTag(a, 'BtsT');
    EXPECT_TRUE(Mentions(TakeViolations(), "of tag 'TstA' freed with tag 'TstB'"));
    ExFreePool(a);
    EXPECT_TRUE(Mentions(TakeViolations(), "not an allocated pool block"));
}

TEST_F(Pool, FreshPoolIsNotZeroed)
{
    auto* p = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPool, 64, 'AtsT'));
    // The test relies on fresh blocks carrying a nonzero fill.
    EXPECT_NE(p[0], 0) << "code that needs zeros must clear the block itself";
    ExFreePoolWithTag(p, 'AtsT');
}

TEST_F(Pool, RefusesAsManyAllocationsOfATagAsAsked)
{
    FailPoolAllocations('AtsT', 2);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 'AtsT'), nullptr);
    PVOID other = ExAllocatePoolWithTag(NonPagedPool, 8, 'BtsT');
    EXPECT_NE(other, nullptr) << "other tags are not affected";
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 'AtsT'), nullptr);
    PVOID third = ExAllocatePoolWithTag(NonPagedPool, 8, 'AtsT');
    EXPECT_NE(third, nullptr);
    ExFreePool(other);
    ExFreePool(third);
}

}  // namespace
}  // namespace ntos::test
