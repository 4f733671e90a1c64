// The host side of the card for register-level tests, written from the hardware description with
// literal offsets so that the model's own map is checked rather than reused.
#pragma once

#include "board/Machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace boardtest {

constexpr unsigned kBridge = 0, kDpram = 1, kRegs = 4;
constexpr uint32_t kIntcsr = 0x4C, kGpioc = 0x54;
constexpr uint32_t kSemRequest = 0, kSemGrant = 4, kControl = 8, kDoorbell = 16, kAck2 = 28, kData = 4096;
constexpr uint32_t kCmdHeader = 12, kParams = 16, kDeferredHeader = 268, kDeferredReply = 272;
constexpr uint32_t kReplyOk = 0x50000001, kQueueFull = 0x50000003;

struct Host {
    board::Card& card;

    uint32_t Dpram(uint32_t offset) { return card.Read32(kDpram, offset); }
    uint32_t Data(uint32_t offset) { return card.Read32(kRegs, kData + offset); }
    uint32_t Reg(uint32_t offset) { return card.Read32(kRegs, offset); }

    // Writes parameters and header, rings the doorbell (0 then 1) and waits until the DSP has answered.
    void Ring(uint16_t command, const std::vector<uint32_t>& params)
    {
        for (size_t i = 0; i < params.size(); ++i) card.Write32(kDpram, kParams + 4 * uint32_t(i), params[i]);
        const uint32_t size = uint32_t(params.size() * 4);
        card.Write32(kDpram, kCmdHeader, command | (size & 0xFF) << 16 | 1u << 24);
        card.Write32(kRegs, kDoorbell, 0);
        card.Write32(kRegs, kDoorbell, 1);
        card.Settle();
    }

    bool Busy() { return Dpram(kCmdHeader) >> 24 != 0; }

    // Sends a command and returns the first replyWords words at 16; expects it taken.
    std::vector<uint32_t> Send(uint16_t command, const std::vector<uint32_t>& params, size_t replyWords = 1)
    {
        Ring(command, params);
        EXPECT_FALSE(Busy()) << "command " << command << " not taken";
        std::vector<uint32_t> reply;
        for (size_t i = 0; i < replyWords; ++i) reply.push_back(Dpram(kParams + 4 * uint32_t(i)));
        return reply;
    }

    uint32_t Status(uint16_t command, const std::vector<uint32_t>& params) { return Send(command, params)[0]; }

    // Turns the board interrupt on the way the driver does on open.
    void EnableInterrupt()
    {
        card.Write32(kRegs, kControl, (Reg(kControl) & 0xFF) | 0x80);
        card.Write32(kBridge, kIntcsr, card.Read32(kBridge, kIntcsr) | 0x49);
    }

    // Real-time data word of a servo node (node offsets of the default machine: 56 bytes per axis).
    uint32_t ServoWord(unsigned axis, uint32_t field) { return Data(76 + 56 * axis + field); }
    int32_t Counter0(unsigned axis) { return int32_t(ServoWord(axis, 8)); }
    uint32_t MotionState(unsigned axis) { return (ServoWord(axis, 4) >> 13) & 0xF; }
    uint32_t SequenceByte() { return (Dpram(8) >> 16) & 0xFF; }
};

// A manual-clock machine without a driver: the test is the host.
class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(const board::MachineDescription& d = board::DefaultMachineDescription())
        : machine(d, board::ClockMode::Manual), card(machine.CardAt(0)), host{card}
    {
    }

    void TearDown() override
    {
        EXPECT_EQ(card.BadAccesses(), 0u);
    }

    board::Machine machine;
    board::Card& card;
    Host host;
};

}  // namespace boardtest
