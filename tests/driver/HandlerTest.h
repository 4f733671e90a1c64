// The default machine (servo axes 0-3, an I/O node at 4, no node beyond) with the driver booted and
// one handle open, for the tests of the request handlers.
#pragma once

#include "DriverTest.h"
#include "Requests.h"

#include <array>
#include <string>
#include <vector>

class HandlerTest : public DriverTest {
protected:
    static constexpr uint32_t kServoNode = 0;
    static constexpr uint32_t kIoNode = 4;
    static constexpr uint32_t kNoNode = 5;
    static constexpr uint32_t kOutOfTable = 40;
    static constexpr int32_t kUntouched = -12345;
    static constexpr uint64_t kMinus1 = 0xFFFFFFFFu;  // -1 in a 32-bit slot

    void SetUp() override;

    Sent Call(std::initializer_list<uint64_t> slots, uint32_t outLen = 4) { return Request(file, slots, outLen); }
    // Exactly the slots given, so that a missing one is missing from the record.
    Sent Exact(const std::vector<uint64_t>& slots, uint32_t outLen = 4);
    // A getter whose slots are (id, first, [second,] pointer): the value written, or kUntouched.
    int32_t Get(uint32_t id, uint32_t first, Sent* sent = nullptr);
    int32_t GetWith(uint32_t id, uint32_t first, uint32_t second, Sent* sent = nullptr);

    // A request the DSP answers later: parked at once, completed by a later cycle.
    Sent Deferred(std::initializer_list<uint64_t> slots, uint32_t outLen = 4);
    // The six words of an axis's speed pattern, each kUntouched where the driver wrote none.
    std::array<int32_t, 6> SpeedPattern(uint32_t axis, Sent* sent = nullptr);

    void ServoOn(uint32_t axis);
    // Servo on for a pulse-output channel of the I/O node, published by the next cycle.
    void PmServoOn(uint32_t channel);
    // A refusal's checks, then the channel-range trace: printed holding trace, or not printed when trace
    // is null.
    void ExpectRefusedWithTrace(const Sent& sent, int32_t word, const char* trace);

    // The DSP journal lines of one command, and the last line of all.
    std::vector<std::string> Journal(uint16_t command);
    std::string LastJournal();
    // The journal line of a move record: the command, its leading words, the values padded with zeros
    // to 32, the item id and the DSP's reply.
    static std::string MoveJournal(int command, std::initializer_list<uint32_t> head, std::vector<int32_t> values,
                                   uint32_t seqId, const char* reply = "50000001");
    // Steps until the axis's motion state code reads 0 (bounded).
    bool RunToRest(uint32_t axis, unsigned maxCycles = 5000);
    // The same for a pulse-output channel of the I/O node.
    bool RunChannelToRest(uint32_t channel);

    ntos::user::FileRef file = nullptr;
};

// Refusal checks of a request sent with a 4-byte reply: dispatch status, completion and word 0.
void ExpectRefused(const Sent& sent, int32_t word);
