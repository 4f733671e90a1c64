// The DSP firmware's state and behaviour, free of threads and registers: it executes one command at
// a time and runs one communication cycle at a time. The Dsp around it decides when.
#pragma once

#include "AmplifierParams.h"
#include "FlashMemory.h"
#include "InterpMap.h"
#include "IoNode.h"
#include "ListedMotion.h"
#include "Network.h"
#include "PulseChannel.h"
#include "PulseInterpMap.h"
#include "ServoAxis.h"
#include "board/Faults.h"
#include "board/MachineDescription.h"
#include "board/WordMemory.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace board {

struct Params {
    static constexpr unsigned kMaxWords = 63;  // the 252-byte parameter area
    uint16_t command = 0;
    unsigned count = 0;
    std::array<uint32_t, kMaxWords> words{};

    uint32_t operator[](unsigned i) const { return i < count ? words[i] : 0; }
    int32_t Int(unsigned i) const { return static_cast<int32_t>((*this)[i]); }
};

struct Reply {
    uint32_t status;
    std::vector<uint32_t> values;
};

class Firmware {
public:
    static constexpr uint32_t kCommRunning = 1;  // communication state once the network runs

    Firmware(const BoardDescription& board, WordMemory& dpram, WordMemory& data, const Faults& faults);

    // Executes a command the model knows; unknown ids answer kUnknownCommand. The servo state it changed
    // (status words of servo nodes and pulse channels) shows at once; what the axes and channels do
    // from it shows from the next cycle on.
    Reply Execute(const Params& p);

    // One communication cycle of the given length.
    void Cycle(double seconds);

    // Restart after a system reset: the network is published again, every axis is off and at rest.
    void Restart();

    // Header word 2 as the DSP keeps it; sequence byte moves on with every command taken.
    uint32_t HeaderWord2() const;
    void AdvanceSequence() { ++m_sequence; }

    // Used by the command handlers.
    ServoAxis* ServoAxisAt(uint32_t axis);
    ServoAxis& Axis(unsigned axis) { return m_axes[axis]; }
    double HomeSensor() const { return m_homeSensor; }
    InterpMap::Axes& Axes() { return m_axes; }
    // nullptr for a map number beyond the table.
    InterpMap* MapAt(uint32_t map) { return map < m_maps.size() ? &m_maps[map] : nullptr; }
    const Network& Net() const { return m_network; }
    // nullptr for a node that is not a network I/O node on the network now.
    IoNode* IoAt(uint32_t node);
    // The I/O nodes drop their outputs and directions (the network restarted).
    void ResetIo();
    // Publishes a node's inputs at once, as when the outside world changes them.
    void PublishIo(unsigned node);
    const Faults& Knobs() const { return m_faults; }
    // nullptr unless the node is an I/O node on the network with that pulse-output channel.
    PulseChannel* PulseAt(uint32_t node, uint32_t channel);
    bool IsPulseNode(uint32_t node) const;
    uint32_t PulseChannelCount(uint32_t node) const;  // 0 for a node that is no pulse node
    // A pulse-output node's channels; the node is below the node count.
    PulseInterpMap::Channels& PulseChannels(uint32_t node) { return m_pulse[node]; }
    // nullptr unless the node is an I/O node on the network and the map number is below the table's.
    PulseInterpMap* PulseMapAt(uint32_t node, uint32_t map);
    ListedMotion& Lists() { return m_lists; }
    WordMemory& Dpram() { return m_dpram; }
    const WordMemory& Dpram() const { return m_dpram; }
    FlashMemory& Flash() { return m_flash; }
    // The node records again; the real-time data stay, as the layout has not changed.
    void PublishNetwork();
    void StoreSetting(uint32_t setting, uint32_t key, std::vector<uint32_t> values);
    std::vector<uint32_t> RecallSetting(uint32_t setting, uint32_t key, size_t count) const;
    void SetCommandAckMode(uint32_t mode) { m_cmdAckMode = mode; }
    uint32_t CommandAckMode() const { return m_cmdAckMode; }
    void SetCommState(uint32_t state) { m_commState = state; }
    // The communication period in microseconds; a new one waits for the next Restart.
    uint32_t CommPeriodUs() const { return m_periodUs; }
    void SetNextCommPeriod(uint32_t us) { m_nextPeriodUs = us; }
    void UseCommPeriod(uint32_t us) { m_periodUs = m_nextPeriodUs = us; }
    void ServoOnDone(unsigned axis) { m_servoOnDone |= 1u << axis; }
    AmplifierParams& Amplifier(unsigned axis) { return m_amplifiers[axis]; }
    // Master/slave coupling: the slave follows its master's command movement from the next cycle.
    void Couple(unsigned slave, unsigned master) { m_masterOf[slave] = static_cast<int>(master); }
    void Uncouple(unsigned axis) { m_masterOf[axis] = kNoMaster; }
    // Clears the servo-on busy bits of the commands done; the caller keeps the host out of the word.
    void ClearServoOnBusy();

    // Firmware update: the mode, the image the frames build, the frame the host left in DPRAM.
    void SetUpdateMode(uint32_t mode) { m_updateMode = mode; }
    uint32_t UpdateMode() const { return m_updateMode; }
    std::vector<uint32_t>& Image() { return m_image; }
    std::vector<uint32_t> FramePayload() const;
    // Two configuration words, then node ids, card lengths and slave types, 16 entries each.
    static constexpr unsigned kNodeConfigWords = 2 + 3 * 16;
    std::array<uint32_t, kNodeConfigWords>& NodeConfig() { return m_nodeConfig; }

private:
    static constexpr int kNoMaster = -1;

    void ApplyFaults();
    // Only a restart or a new network layout may clear the real-time data: they hold the old layout's.
    void ClearRealTime();
    void AdvanceAxes(double seconds);
    void AdvancePulseMaps(uint32_t node, double seconds);
    void PublishRealTime();
    // Servo on, alarm and absolute home request of every servo node.
    void PublishServoStatus();
    void PublishMonitors(unsigned node);
    enum class PulseFields { All, Status };
    void PublishPulseChannels(PulseFields fields);

    WordMemory& m_dpram;
    WordMemory& m_data;
    const Faults& m_faults;
    Network m_network;
    double m_homeSensor;
    InterpMap::Axes m_axes{};
    std::array<InterpMap, InterpMap::kMaps> m_maps{};
    std::array<AmplifierParams, 32> m_amplifiers{};
    std::array<IoNode, 32> m_io{};
    std::array<int, 32> m_masterOf{};
    std::array<PulseInterpMap::Channels, map::dpram::kNodeCount> m_pulse{};
    std::array<std::array<PulseInterpMap, PulseInterpMap::kMaps>, map::dpram::kNodeCount> m_pulseMaps{};
    uint32_t m_mapNodes = 0;  // nodes whose pulse maps a command reached: only theirs can run
    ListedMotion m_lists;
    FlashMemory m_flash;
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> m_settings;
    uint32_t m_cmdAckMode = 0;
    uint32_t m_commState = kCommRunning;
    uint32_t m_periodUs = 1000;
    uint32_t m_nextPeriodUs = 1000;
    uint32_t m_servoOnDone = 0;  // servo-on busy bits to clear on the next cycle
    uint32_t m_updateMode = 0;
    std::vector<uint32_t> m_image;
    std::array<uint32_t, kNodeConfigWords> m_nodeConfig{};
    uint8_t m_sequence = 0;
    uint32_t m_cycles = 0;
    uint32_t m_commands = 0;
};

}  // namespace board
