/*
 * Wraps the board's mapped memory windows in bounds-checked, aligned 32-bit register accesses, and
 * builds byte-string reads and writes, interrupt enable and acknowledge, and DPRAM semaphores on
 * top of them. Every access first goes through Covers, which checks the range against the window
 * lengths of the resource manager given by SetResMgr. ReadBytes gathers the aligned words that
 * hold a range and copies out the wanted bytes. WriteBytes merges partial words by
 * read-modify-write. A semaphore is requested by setting bits in SEM_REQUEST and is held once
 * SEM_GRANT shows all of them.
 */
#include "HwAccess.h"

#include "HwRegs.h"

namespace {

// Only the low 16 bits of SEM_REQUEST and SEM_GRANT carry semaphore bits.
constexpr ULONG kSemaphoreMask = 0xFFFF;
constexpr ULONG kSemaphoreStallUs = 2;
// 64 words, so 256 bytes per register block read; this is also the size of the stack buffer in
// ReadBytes.
constexpr ULONG kReadBlockWords = 64;

// count words from register on. mingw-w64's inline READ_REGISTER_BUFFER_ULONG copies the buffer to
// the register (its __movsd arguments are swapped), so a build on its headers reads word by word.
void ReadRegisterBlock(PULONG registers, PULONG words, ULONG count)
{
#ifdef __MINGW32__
    for (ULONG i = 0; i < count; ++i) words[i] = READ_REGISTER_ULONG(registers + i);
#else
    READ_REGISTER_BUFFER_ULONG(registers, words, count);
#endif
}

}  // namespace

bool KavrinHwAccess::Covers(KavrinWindow window, ULONG offset, ULONG size) const
{
    // Fails while no resource manager is set or the window is unmapped. The end is summed in 64
    // bits, so offset 0xFFFFFFFC with size 8 gives 0x100000004, which lies beyond any length
    // instead of wrapping to 4.
    if (!m_pResMgr || !m_pResMgr->m_MemAddress[window]) return false;
    const ULONGLONG end = static_cast<ULONGLONG>(offset) + size;
    return end <= m_pResMgr->m_MemLength[window];
}

ULONG KavrinHwAccess::Read32(KavrinWindow window, ULONG offset) const
{
    // An out-of-window or unaligned offset reads as 0, the same value as a stored 0.
    if (!Covers(window, offset, 4) || (offset & 3)) return 0;
    return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(m_pResMgr->m_MemAddress[window] + offset));
}

void KavrinHwAccess::Write32(KavrinWindow window, ULONG offset, ULONG value) const
{
    if (!Covers(window, offset, 4) || (offset & 3)) return;
    WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(m_pResMgr->m_MemAddress[window] + offset), value);
    // The barrier keeps each register write ordered before any later access.
    KeMemoryBarrier();
}

int KavrinHwAccess::SetIntEnable(int source, bool on)
{
    // Only sources 1 and 2 have an enable bit; any other source returns 0 and nothing is written.
    const ULONG bit = source == 1 ? Regs::CONTROL_INT1_ENABLE : source == 2 ? Regs::CONTROL_INT2_ENABLE : 0;
    if (!bit) return 0;
    // Only the low 8 bits of CONTROL are kept, so the write-back sets no upper bits; other low
    // bits, such as CONTROL_RESET, keep their value.
    ULONG control = Read32(WINDOW_REGISTERS, Regs::CONTROL) & 0xFF;
    control = on ? (control | bit) : (control & ~bit);
    Write32(WINDOW_REGISTERS, Regs::CONTROL, control);
    return 0;
}

int KavrinHwAccess::GetIntStatus(int source, ULONG* out)
{
    const ULONG bit = source == 1 ? Regs::CONTROL_INT1_STATUS : source == 2 ? Regs::CONTROL_INT2_STATUS : 0;
    *out = bit ? (Read32(WINDOW_REGISTERS, Regs::CONTROL) & bit) : 0;
    return 0;
}

int KavrinHwAccess::PulseIntAck(int source)
{
    if (source == 1) Write32(WINDOW_REGISTERS, Regs::INT1_ACK, 1);
    if (source == 2) Write32(WINDOW_REGISTERS, Regs::INT2_ACK, 1);
    return 0;
}

int KavrinHwAccess::ReadBytes(KavrinWindow window, ULONG base, ULONG offset, ULONG size, PUCHAR destination)
{
    // The whole range is checked once, up front; on failure the destination is zeroed, so the
    // caller gets zeros and not stale bytes.
    if (!Covers(window, base + offset, size)) {
        RtlZeroMemory(destination, size);
        return rcERROR;
    }
    // The aligned words that hold the range, a block of them per register call.
    ULONG words[kReadBlockWords];
    const ULONG first = base + offset;
    const ULONG end = first + size;
    // Blocks start at the word that holds the first byte. For first 6 and size 5: end is 11, block
    // 4, blockEnd 11, (11-4+3)/4 = 2 words are read, and 5 bytes are copied starting at byte 2 of
    // the buffer.
    for (ULONG block = first & ~3u; block < end; block += sizeof(words)) {
        const ULONG blockEnd = end - block < sizeof(words) ? end : block + sizeof(words);
        ReadRegisterBlock(reinterpret_cast<PULONG>(m_pResMgr->m_MemAddress[window] + block), words,
                          (blockEnd - block + 3) / 4);
        // Only the first block can start before first; each later block copies from its own start.
        const ULONG from = block > first ? block : first;
        RtlCopyMemory(destination + (from - first), reinterpret_cast<PUCHAR>(words) + (from - block), blockEnd - from);
    }
    return 0;
}

int KavrinHwAccess::WriteBytes(ULONG offset, ULONG size, const UCHAR* source)
{
    if (!Covers(WINDOW_DPRAM, offset, size)) return rcERROR;
    ULONG at = offset;
    ULONG done = 0;
    while (done < size) {
        // lane is the byte position within the word, and take is how many bytes fit in it. At
        // offset 6 with size 5, the first pass writes 2 bytes at lane 2 and the second writes 3
        // bytes at lane 0.
        const ULONG lane = at & 3;
        const ULONG take = (4 - lane) < (size - done) ? (4 - lane) : (size - done);
        ULONG word = 0;
        // A partial word is read first so that the bytes outside the range keep their value; a
        // full word needs no read.
        if (take != 4) word = Read32(WINDOW_DPRAM, at & ~3u);
        for (ULONG i = 0; i < take; ++i) {
            const ULONG shift = 8 * (lane + i);
            // A null source writes zeros; this is how ClearData clears a range.
            const ULONG byte = source ? source[done + i] : 0;
            // Byte i of a word occupies bits 8*i to 8*i+7, so the bytes are placed little-endian.
            word = (word & ~(0xFFu << shift)) | (byte << shift);
        }
        Write32(WINDOW_DPRAM, at & ~3u, word);
        done += take;
        at += take;
    }
    return 0;
}

int KavrinHwAccess::ReadData(ULONG offset, ULONG size, PVOID destination)
{
    return ReadBytes(WINDOW_DPRAM, 0, offset, size, static_cast<PUCHAR>(destination));
}

int KavrinHwAccess::WriteData(ULONG offset, ULONG size, const void* source)
{
    return WriteBytes(offset, size, static_cast<const UCHAR*>(source));
}

int KavrinHwAccess::ClearData(ULONG offset, ULONG size)
{
    return WriteBytes(offset, size, nullptr);
}

int KavrinHwAccess::ReadStatusData(ULONG offset, ULONG size, PVOID destination)
{
    // Offsets are relative to the data window, which starts at DATA_WINDOW inside the register
    // block.
    return ReadBytes(WINDOW_REGISTERS, Regs::DATA_WINDOW, offset, size, static_cast<PUCHAR>(destination));
}

int KavrinHwAccess::IsSemaphoreBusy(ULONG bits)
{
    const ULONG granted = Read32(WINDOW_REGISTERS, Regs::SEM_GRANT) & kSemaphoreMask;
    // Busy unless every requested bit within the low 16 is granted; bits 0x06 against a grant of
    // 0x02 give 1.
    return (granted & bits) == (bits & kSemaphoreMask) ? 0 : 1;
}

int KavrinHwAccess::RequestSemaphore(ULONG bits)
{
    const ULONG request = Read32(WINDOW_REGISTERS, Regs::SEM_REQUEST);
    // Read-modify-write, so that other semaphore requests stay set.
    Write32(WINDOW_REGISTERS, Regs::SEM_REQUEST, (request | bits) & kSemaphoreMask);
    return 0;
}

int KavrinHwAccess::ReleaseSemaphore(ULONG bits)
{
    const ULONG request = Read32(WINDOW_REGISTERS, Regs::SEM_REQUEST);
    Write32(WINDOW_REGISTERS, Regs::SEM_REQUEST, request & ~bits & kSemaphoreMask);
    return 0;
}

int KavrinHwAccess::LockSemaphore(ULONG bits, int wait, int tries)
{
    RequestSemaphore(bits);
    if (!IsSemaphoreBusy(bits)) return 0;
    // Without wait, the function returns 1 at once and the request stays set.
    if (!wait) return 1;
    // Bounded: the DPC waits here at DISPATCH_LEVEL.
    for (int i = 0; i < tries; ++i) {
        KeStallExecutionProcessor(kSemaphoreStallUs);
        if (!IsSemaphoreBusy(bits)) return 0;
    }
    // After a failed wait the request is withdrawn. With kSemaphoreTries, 500 stalls of 2 µs add
    // up to at least 1 ms.
    ReleaseSemaphore(bits);
    return 1;
}
