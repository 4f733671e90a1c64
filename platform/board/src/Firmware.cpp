/*
 * Keeps the firmware model's state and writes it into two word memories: the DPRAM, and the data
 * area laid out per node by m_network. Restart resets every axis, map, pulse channel and mode,
 * then republishes the node records and the real-time data. Execute dispatches one command through
 * FindCommand and republishes the status words at once. Cycle applies the fault knobs, advances
 * axes, couplings, pulse maps and channels, then publishes everything. The Dsp calls Execute and
 * Cycle under its own lock; nothing here is synchronised.
 */
#include "Firmware.h"

#include "board/Map.h"
#include "commands/Commands.h"

#include <algorithm>

namespace board {
namespace {

using namespace map;

}  // namespace

// The I/O nodes are built from their network layouts before Restart, because Restart's ResetIo and
// PublishIo work on them.
Firmware::Firmware(const BoardDescription& board, WordMemory& dpram, WordMemory& data, const Faults& faults)
    : m_dpram(dpram), m_data(data), m_faults(faults), m_network(board), m_homeSensor(board.homeSensor)
{
    for (const NodeDescription& n : board.nodes) m_io[n.index] = IoNode(m_network.Node(n.index));
    Restart();
}

void Firmware::Restart()
{
    for (ServoAxis& a : m_axes) a = ServoAxis{};
    m_masterOf.fill(kNoMaster);
    for (InterpMap& m : m_maps) m = InterpMap{};
    for (auto& channels : m_pulse) channels.fill(PulseChannel{});
    for (auto& maps : m_pulseMaps) maps.fill(PulseInterpMap{});
    m_lists = ListedMotion{};
    m_cmdAckMode = 0;
    m_servoOnDone = 0;
    m_updateMode = 0;
    m_commState = kCommRunning;
    // A period set by SetNextCommPeriod takes effect only here; Dsp::ResetReleased then reads
    // CommPeriodUs to set the length of its cycle.
    m_periodUs = m_nextPeriodUs;
    ResetIo();
    m_dpram.Write(dpram::kHeaderWord1, 0);  // FWU bit 0 clear: the host looks for node records
    // The old layout's real-time data are cleared before the node records and the fresh state are
    // published over them.
    ClearRealTime();
    PublishNetwork();
    PublishRealTime();
}

void Firmware::PublishNetwork()
{
    m_network.Publish(m_dpram);
}

void Firmware::ClearRealTime()
{
    m_data.Clear(data::kRealTime, data::kRealTimeBytes);
    m_data.Clear(data::kSecondArea, data::kRealTimeBytes);
}

ServoAxis* Firmware::ServoAxisAt(uint32_t axis)
{
    return m_network.IsServo(axis) ? &m_axes[axis] : nullptr;
}

IoNode* Firmware::IoAt(uint32_t index)
{
    // The index is checked first, so Node is only asked about entries within the 32-node I/O
    // table.
    return index < m_io.size() && m_network.Node(index).slaveType == node::kIo ? &m_io[index] : nullptr;
}

void Firmware::ResetIo()
{
    for (IoNode& n : m_io) n.ResetOutputs();
}

void Firmware::PublishIo(unsigned node)
{
    if (!IoAt(node)) return;
    const NodeLayout& layout = m_network.Node(node);
    m_io[node].Publish(m_data, data::kRealTime + layout.offset, layout.dataSize);
}

bool Firmware::IsPulseNode(uint32_t node) const
{
    return node < m_pulse.size() && m_network.Node(node).slaveType == node::kIo;
}

uint32_t Firmware::PulseChannelCount(uint32_t node) const
{
    // Capped at kModuleSlots; PulseAt and the loops in ApplyFaults and Cycle touch channels only
    // below this count.
    return IsPulseNode(node) ? std::min(m_network.Node(node).pulseChannels, map::node::kModuleSlots) : 0;
}

PulseChannel* Firmware::PulseAt(uint32_t node, uint32_t channel)
{
    return channel < PulseChannelCount(node) ? &m_pulse[node][channel] : nullptr;
}

PulseInterpMap* Firmware::PulseMapAt(uint32_t node, uint32_t map)
{
    if (!IsPulseNode(node) || map >= PulseInterpMap::kMaps) return nullptr;
    // Reaching a map marks its node, so Cycle advances that node's maps; AdvancePulseMaps clears
    // the mark once none of them runs.
    m_mapNodes |= 1u << node;
    return &m_pulseMaps[node][map];
}

void Firmware::StoreSetting(uint32_t setting, uint32_t key, std::vector<uint32_t> values)
{
    m_settings[{setting, key}] = std::move(values);
}

std::vector<uint32_t> Firmware::RecallSetting(uint32_t setting, uint32_t key, size_t count) const
{
    const auto it = m_settings.find({setting, key});
    // A key never stored reads as zeros, and a stored one is padded or cut to count: stored {5, 6}
    // gives {5, 6, 0} for count 3 and {5} for count 1.
    std::vector<uint32_t> v = it == m_settings.end() ? std::vector<uint32_t>{} : it->second;
    v.resize(count, 0);
    return v;
}

std::vector<uint32_t> Firmware::FramePayload() const
{
    // A frame starts with the count of the words that follow it.
    constexpr uint32_t kMaxPayload = (dpram::kFrameBytes - 4) / 4;
    // The host's count is capped to the words that fit after it, so an oversized count reads only
    // kMaxPayload words.
    const uint32_t count = std::min(m_dpram.Read(dpram::kFrame), kMaxPayload);
    std::vector<uint32_t> words(count);
    for (uint32_t i = 0; i < count; ++i) words[i] = m_dpram.Read(dpram::kFrame + 4 + 4 * i);
    return words;
}

uint32_t Firmware::HeaderWord2() const
{
    // Servo count in byte 0, communication state in byte 1, sequence in byte 2. With 4 servos,
    // state 1 and sequence 7 this gives 0x00070104; the 8-bit sequence wraps from 255 to 0.
    return (m_network.ServoCount() & 0xFF) | (m_commState & 0xFF) << 8 | uint32_t{m_sequence} << 16;
}

Reply Firmware::Execute(const Params& p)
{
    // Unknown commands are counted too; the count goes out as the second statistics word.
    ++m_commands;
    const CommandFn fn = FindCommand(p.command);
    Reply reply = fn ? fn(*this, p) : Fail(status::kUnknownCommand);
    PublishServoStatus();
    // Only the status fields: PublishPulseChannels reads each block back first, so positions and
    // the rest keep their last cycle's values.
    PublishPulseChannels(PulseFields::Status);
    return reply;
}

void Firmware::ApplyFaults()
{
    // Clearing and republishing happen only when SetRemoved returns true, since the real-time data
    // may be cleared only for a new layout.
    if (m_network.SetRemoved(m_faults.removedNodes.load())) {
        ClearRealTime();
        PublishNetwork();
    }
    for (unsigned a = 0; a < m_axes.size(); ++a) {
        const uint32_t code = m_faults.alarmCode[a].load();
        // Checked every cycle: an alarm the host clears is raised again next cycle while its knob
        // stays nonzero, and is never raised on a node that is not a servo.
        if (code != 0 && m_axes[a].AlarmCode() == 0 && m_network.IsServo(a)) m_axes[a].RaiseAlarm(code);
    }
    for (uint32_t n = 0; n < m_pulse.size(); ++n) {
        const uint32_t channels = PulseChannelCount(n);
        if (channels == 0) continue;
        const uint32_t alarms = m_faults.pulseAlarms[n].load();
        for (uint32_t c = 0; c < channels; ++c)
            if ((alarms >> c) & 1 && !m_pulse[n][c].Alarm()) m_pulse[n][c].RaiseAlarm();
        const uint32_t latches = m_faults.pulseLatchInputs[n].load();
        // Latch inputs follow the knob bits every cycle, in both directions.
        for (uint32_t c = 0; c < channels; ++c) m_pulse[n][c].SetLatchInput((latches >> c) & 1);
    }
}

void Firmware::Cycle(double seconds)
{
    ++m_cycles;
    // Faults come first, so a removed node or a new alarm already shapes this cycle's motion;
    // publishing comes last.
    ApplyFaults();
    AdvanceAxes(seconds);
    for (uint32_t n = 0; n < m_pulse.size(); ++n) {
        if (m_mapNodes & (1u << n)) AdvancePulseMaps(n, seconds);
        const uint32_t channels = PulseChannelCount(n);
        for (uint32_t c = 0; c < channels; ++c) m_pulse[n][c].Advance(seconds);
    }
    PublishRealTime();
}

void Firmware::AdvancePulseMaps(uint32_t node, double seconds)
{
    bool running = false;
    for (PulseInterpMap& m : m_pulseMaps[node]) {
        m.Advance(seconds, m_pulse[node]);
        running = running || m.Running();
    }
    if (!running) m_mapNodes &= ~(1u << node);
}

void Firmware::AdvanceAxes(double seconds)
{
    std::array<int32_t, 32> before{};
    for (unsigned a = 0; a < m_axes.size(); ++a) {
        // Taken before the axes and maps move, so a master's move includes what a map drove it. A
        // master going from 1000 to 1250 gives its slave TakeMasterMove(250).
        before[a] = m_axes[a].Counter(0);
        if (!m_network.IsServo(a)) continue;
        m_axes[a].Advance(seconds);
        m_axes[a].TrackLoad();
    }
    for (InterpMap& m : m_maps) m.Advance(seconds, m_axes);
    // Slaves take what their masters moved in this cycle, by their own profile or in a map.
    for (unsigned a = 0; a < m_axes.size(); ++a) {
        const int master = m_masterOf[a];
        if (master == kNoMaster || !m_network.IsServo(a) || !m_network.IsServo(master)) continue;
        const int64_t moved = int64_t{m_axes[master].Counter(0)} - before[master];
        m_axes[a].TakeMasterMove(static_cast<int32_t>(moved));
    }
}

void Firmware::PublishMonitors(unsigned node)
{
    const ServoAxis& a = m_axes[node];
    const uint32_t base = data::kSecondArea + m_network.Node(node).offset;
    m_data.Write(base + monitor::kLoad, a.LoadMonitor(0) | uint32_t{a.LoadMonitor(1)} << 16);
    m_data.Write(base + monitor::kLoad + 4, a.LoadMonitor(2));
    const int64_t feedback = a.Counter(1);
    const int64_t resolution = ServoAxis::kEncoderResolution;
    // Floor division keeps the remainder below the resolution and never negative. Were the
    // resolution 100, feedback -250 would give turns -3 and remainder 50.
    const int64_t turns = feedback >= 0 ? feedback / resolution : -((-feedback + resolution - 1) / resolution);
    m_data.Write(base + monitor::kRev, static_cast<uint32_t>(turns));
    m_data.Write(base + monitor::kRev + 4, static_cast<uint32_t>(feedback - turns * resolution));
}

void Firmware::ClearServoOnBusy()
{
    // Bits gathered by ServoOnDone stay set until the caller manages to run this outside the
    // host's area, as Dsp::CycleLocked does.
    if (!m_servoOnDone) return;
    m_dpram.ClearBits(dpram::kServoOnBusy, m_servoOnDone);
    m_servoOnDone = 0;
}

void Firmware::PublishRealTime()
{
    m_data.Write(data::kCommState, m_commState);
    m_data.Write(data::kCommStateByte, m_commState & 0xFF);
    uint32_t moving = 0;
    for (unsigned a = 0; a < m_axes.size(); ++a)
        if (m_network.IsServo(a) && m_axes[a].Moving()) moving |= 1u << a;
    for (const InterpMap& map : m_maps)
        if (map.Running()) moving |= map.Mask();
    m_lists.Publish(m_data, moving);
    // Maps: a state nibble each from 8, a signed last-error byte each from 16.
    uint32_t states[2] = {};
    uint32_t errors[4] = {};
    for (unsigned k = 0; k < m_maps.size(); ++k) {
        states[k / 8] |= static_cast<uint32_t>(m_maps[k].State()) << (4 * (k % 8));
        errors[k / 4] |= uint32_t{static_cast<uint8_t>(m_maps[k].LastError())} << (8 * (k % 4));
    }
    for (unsigned w = 0; w < 2; ++w) m_data.Write(data::kIxState + 4 * w, states[w]);
    for (unsigned w = 0; w < 4; ++w) m_data.Write(data::kIxLastError + 4 * w, errors[w]);
    for (unsigned n = 0; n < m_axes.size(); ++n) {
        if (!m_network.IsServo(n)) continue;
        const ServoAxis& a = m_axes[n];
        const uint32_t base = data::kRealTime + m_network.Node(n).offset;
        m_data.Write(base + servo::kMotion, a.MotionWord());
        m_data.Write(base + servo::kCounter0, static_cast<uint32_t>(a.Counter(0)));
        m_data.Write(base + servo::kCounter1, static_cast<uint32_t>(a.Counter(1)));
        m_data.Write(base + servo::kSpeed0, static_cast<uint32_t>(a.Speed()));
        m_data.Write(base + servo::kSpeed1, static_cast<uint32_t>(a.Speed()));
        m_data.Write(base + servo::kOneRevPos, static_cast<uint32_t>(a.OneRevPos()));
        m_data.Write(base + servo::kMultiRevCnt, static_cast<uint16_t>(a.MultiRevCnt()));
        PublishMonitors(n);
    }
    PublishServoStatus();
    for (unsigned n = 0; n < m_io.size(); ++n) PublishIo(n);
    PublishPulseChannels(PulseFields::All);
    m_data.Write(data::kStatistics, m_cycles);
    m_data.Write(data::kStatistics + 4, m_commands);
}

void Firmware::PublishServoStatus()
{
    for (unsigned n = 0; n < m_axes.size(); ++n) {
        if (!m_network.IsServo(n)) continue;
        const ServoAxis& a = m_axes[n];
        const uint32_t base = data::kRealTime + m_network.Node(n).offset;
        m_data.Write(base + servo::kStatus, a.StatusWord());
        // The whole aligned word is written, with the alarm code in bits 16 to 23 and the other
        // bytes zero.
        m_data.Write(base + (servo::kAlarmCode & ~3u), (a.AlarmCode() & 0xFF) << 16);
    }
}

void Firmware::PublishPulseChannels(PulseFields fields)
{
    for (uint32_t n = 0; n < m_pulse.size(); ++n) {
        if (!IsPulseNode(n)) continue;
        const NodeLayout& layout = m_network.Node(n);
        // Channels share blocks in pairs. With 3 channels, block 0 carries channels 0 and 1, and
        // block 1 carries channel 2 alone.
        for (uint32_t first = 0; first < layout.pulseChannels; first += 2) {
            uint8_t block[PulseChannel::kBlockBytes] = {};
            const uint32_t halves = std::min(2u, layout.pulseChannels - first);
            // A lone last channel owns only its 13 bytes: the node's digital data follows them.
            const uint32_t bytes = node::kPulseBytesPerChannel * halves;
            const uint32_t at = data::kRealTime + layout.offset + first / 2 * PulseChannel::kBlockBytes;
            // For a status update the block is read back first, so that only the status bytes
            // change; a full publish builds the block from zeros.
            if (fields == PulseFields::Status) m_data.ReadBytes(at, block, bytes);
            for (uint32_t h = 0; h < halves; ++h) {
                const PulseChannel& channel = m_pulse[n][first + h];
                if (fields == PulseFields::Status)
                    channel.PublishStatus(block, h);
                else
                    channel.Publish(block, h);
            }
            m_data.WriteBytes(at, block, bytes);
        }
    }
}

}  // namespace board
