// The controller commands as the simulated controller received them: the
// header with the vendor id high byte first, each code's parameter bytes,
// 0xA5 before 0xA6, the OS code of each system; the preconditions in
// `settings`; the product kind rules; the arrival commands; and a write that
// never completes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "manager_fixture.h"
#include "os/thread.h"

namespace {

using devmantest::Instant;
using devmantest::kMaker;
using devmantest::Received;
using Bytes = std::vector<uint8_t>;

// A 65-byte report: the header, `code`, `parameters`, zeros.
Bytes Report(uint8_t code, const Bytes& parameters) {
    // Starting from zeros lets a case leave parameters out: Report(0xA1, {}) is the OS code report
    // whose parameter byte is 0.
    Bytes report(65, 0);
    report[0] = 0x06;
    report[1] = kMaker >> 8;
    report[2] = kMaker & 0xFF;
    report[3] = code;
    // The copy does no bounds check. Four bytes are taken, so at most 61 parameters fit; the
    // longest list used here is the 32 bytes of MatrixBytes.
    std::copy(parameters.begin(), parameters.end(), report.begin() + 4);
    return report;
}

// Seven values and the two sizes as the matrix commands carry them.
Bytes MatrixBytes(const void* block, uint16_t sizeX, uint16_t sizeY) {
    Bytes bytes(32);
    // Copies the seven values as they lie in memory, so integers and floats go through the same
    // path. The block must hold at least 28 readable bytes.
    std::memcpy(bytes.data(), block, 28);
    bytes[28] = sizeX & 0xFF;
    bytes[29] = sizeX >> 8;
    bytes[30] = sizeY & 0xFF;
    bytes[31] = sizeY >> 8;
    return bytes;
}

// One controller of `productId`, selected, with nothing received yet.
class CommandTest : public testing::Test, public devmantest::ManagerTest {
protected:
    // Plugs in the controller and scans while the settings are still those of the fixture. Tests
    // set their own settings after this call, because held features and arrival bits would make
    // the scan itself send commands. The check for an empty list means that whatever a test finds
    // later was sent by its own calls.
    sim::SimController& Selected(uint16_t productId = 0x0103, uint32_t stallFrom = 0) {
        sim::SimConfig config = Instant();
        config.productId = productId;
        config.stallNormalWrites = stallFrom;
        sim::SimController& controller = bus.AddController(config, kMaker);
        Manager().Scan();
        EXPECT_NE(Manager().currentDevice, nullptr);
        EXPECT_TRUE(Received(controller).empty());
        return controller;
    }
};

// One command sent under given settings. The expected result and the full list of reports are
// separate fields because they can differ: NoBlocksSendNothing returns 1 with no report.
struct CommandCase {
    const char* name;
    uint32_t settings;
    uint32_t modeSelect;
    int32_t osCode;
    // A plain function pointer, so each command is wrapped in one of the small functions below
    // with its arguments fixed.
    int32_t (*send)(tvCTavikDevMan&);
    int32_t result;
    std::vector<Bytes> reports;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// CommandTest already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second testing::Test base and make the fixture ambiguous.
class CommandBytesTest : public testing::WithParamInterface<CommandCase>, public CommandTest {};

int32_t OsCode(tvCTavikDevMan& m) { return m.SendOsCode(nullptr); }
int32_t Mode(tvCTavikDevMan& m) { return m.SendModeByte(nullptr, 0); }
// The last argument 1 forces the mode: it waives kSettingModeAllowed but neither the master switch
// nor the check that the mode is below 4.
int32_t ModeForced(tvCTavikDevMan& m) { return m.SendModeByte(nullptr, 1); }
// Passes the blocks in the shared state, which the test fills just before the call.
int32_t Matrices(tvCTavikDevMan& m) {
    return m.SendMatrices(m.sharedState->matrixInt, m.sharedState->matrixFloat, nullptr, 0);
}
int32_t MatricesForced(tvCTavikDevMan& m) {
    return m.SendMatrices(m.sharedState->matrixInt, m.sharedState->matrixFloat, nullptr, 1);
}
// Forced and with both blocks null: the call succeeds without writing anything.
int32_t NoMatrices(tvCTavikDevMan& m) { return m.SendMatrices(nullptr, nullptr, nullptr, 1); }
// The second argument is on or off and the third picks the feature, 0 for the first and 1 for the
// second. The four combinations give the parameter bytes 0x01 to 0x04.
int32_t Feature1On(tvCTavikDevMan& m) { return m.SendFeatureSwitch(nullptr, 1, 0); }
int32_t Feature1Off(tvCTavikDevMan& m) { return m.SendFeatureSwitch(nullptr, 0, 0); }
int32_t Feature2On(tvCTavikDevMan& m) { return m.SendFeatureSwitch(nullptr, 1, 1); }
int32_t Feature2Off(tvCTavikDevMan& m) { return m.SendFeatureSwitch(nullptr, 0, 1); }

// The values make the layout visible: 0x01020304 has four different bytes, so a wrong byte order
// would show, and -1 covers a negative value.
const int32_t kInts[7] = {5, -1, 0, 7, 1, 0x01020304, 1};
const float kFloats[7] = {0.5f, 0.0f, -2.0f, 0.0f, 1.0f, 0.0f, 1.0f};

TEST_P(CommandBytesTest, ControllerReceives) {
    const CommandCase& c = GetParam();
    sim::SimController& controller = Selected();
    tvCTavikDevMan& manager = Manager();
    std::memcpy(State().matrixInt, kInts, sizeof kInts);
    std::memcpy(State().matrixFloat, kFloats, sizeof kFloats);
    State().sizeX = 0x12345;  // only the low 16 bits go out
    State().sizeY = 600;
    // Replaces the whole word, including the kind bits that the selection has just written. Each
    // case therefore runs with exactly the bits it lists, and this has to come after Selected().
    State().settings = c.settings;
    State().modeSelect = c.modeSelect;
    // Overrides the code the manager holds, so the OS byte expected by a case does not depend on
    // the system running the test.
    manager.osVersionCode = c.osCode;
    EXPECT_EQ(c.send(manager), c.result);
    // Compares the complete list, so an extra report, a missing one or the float matrix ahead of
    // the integer one fails as well as a wrong byte.
    EXPECT_EQ(Received(controller), c.reports);
}

// The OS code, mode and matrix commands each have a case that returns 0 without this bit. The
// feature switch cases run with settings 0 and still send.
constexpr uint32_t kMaster = kSettingMasterSwitch;

// Forcing waives the permission bits but not the master switch: ModeForcedWithoutBitFour sends,
// ModeForcedNeedsMasterSwitch does not. Unforced matrices need either kSettingSuitsOrForced or
// kSettingForceSuits. The mode is taken from its low three bits, so 0xF9 counts as 1 and gives
// 0x04, while 4 and 7 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandBytesTest,
    testing::Values(
        CommandCase{"OsCodeWindows2000", kMaster, 0, 6, OsCode, 1, {Report(0xA1, {0x01})}},
        CommandCase{"OsCodeXp", kMaster, 0, 7, OsCode, 1, {Report(0xA1, {0x02})}},
        CommandCase{"OsCodeVista", kMaster, 0, 11, OsCode, 1, {Report(0xA1, {0x03})}},
        CommandCase{"OsCodeSeven", kMaster, 0, 13, OsCode, 1, {Report(0xA1, {0x04})}},
        CommandCase{"OsCodeServer2003HasNoByte", kMaster, 0, 8, OsCode, 1, {Report(0xA1, {})}},
        CommandCase{"OsCodeUnknownHasNoByte", kMaster, 0, 0, OsCode, 1, {Report(0xA1, {})}},
        CommandCase{"OsCodeNeedsMasterSwitch", 0, 0, 7, OsCode, 0, {}},
        CommandCase{"ModeZero", kMaster | kSettingModeAllowed, 0, 7, Mode, 1, {Report(0xA4, {0x01})}},
        CommandCase{"ModeOne", kMaster | kSettingModeAllowed, 1, 7, Mode, 1, {Report(0xA4, {0x04})}},
        CommandCase{"ModeTwo", kMaster | kSettingModeAllowed, 2, 7, Mode, 1, {Report(0xA4, {0x03})}},
        CommandCase{"ModeThree", kMaster | kSettingModeAllowed, 3, 7, Mode, 1, {Report(0xA4, {0x02})}},
        CommandCase{"ModeHighBitsIgnored", kMaster | kSettingModeAllowed, 0xF9, 7, Mode, 1, {Report(0xA4, {0x04})}},
        CommandCase{"ModeFourIsNoMode", kMaster | kSettingModeAllowed, 4, 7, Mode, 0, {}},
        CommandCase{"ModeSevenIsNoMode", kMaster | kSettingModeAllowed, 7, 7, ModeForced, 0, {}},
        CommandCase{"ModeNeedsBitFourUnforced", kMaster | kSettingSuitsOrForced, 0, 7, Mode, 0, {}},
        CommandCase{"ModeForcedWithoutBitFour", kMaster, 2, 7, ModeForced, 1, {Report(0xA4, {0x03})}},
        CommandCase{"ModeForcedNeedsMasterSwitch", 0, 2, 7, ModeForced, 0, {}},
        CommandCase{"MatricesIntegerThenFloat", kMaster | kSettingSuitsOrForced, 0, 7, Matrices, 1,
                    {Report(0xA5, MatrixBytes(kInts, 0x2345, 600)), Report(0xA6, MatrixBytes(kFloats, 0x2345, 600))}},
        CommandCase{"MatricesUnforcedWithBitOne", kMaster | kSettingForceSuits, 0, 7, Matrices, 1,
                    {Report(0xA5, MatrixBytes(kInts, 0x2345, 600)), Report(0xA6, MatrixBytes(kFloats, 0x2345, 600))}},
        CommandCase{"MatricesUnforcedNeedBitOneOrThree", kMaster | kSettingModeAllowed, 0, 7, Matrices, 0, {}},
        CommandCase{"MatricesForced", kMaster, 0, 7, MatricesForced, 1,
                    {Report(0xA5, MatrixBytes(kInts, 0x2345, 600)), Report(0xA6, MatrixBytes(kFloats, 0x2345, 600))}},
        CommandCase{"MatricesForcedNeedMasterSwitch", kSettingSuitsOrForced, 0, 7, MatricesForced, 0, {}},
        CommandCase{"NoBlocksSendNothing", kMaster, 0, 7, NoMatrices, 1, {}},
        CommandCase{"FeatureOneOn", 0, 0, 7, Feature1On, 1, {Report(0xA3, {0x01})}},
        CommandCase{"FeatureOneOff", 0, 0, 7, Feature1Off, 1, {Report(0xA3, {0x02})}},
        CommandCase{"FeatureTwoOn", 0, 0, 7, Feature2On, 1, {Report(0xA3, {0x03})}},
        CommandCase{"FeatureTwoOff", 0, 0, 7, Feature2Off, 1, {Report(0xA3, {0x04})}}),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

TEST_F(CommandTest, FeatureSwitchOnlyForKindsThreeAndFour) {
    struct Kind {
        uint16_t productId;
        int32_t sent;
    };
    for (const Kind kind : {Kind{0x0103, 1}, Kind{0x0104, 1}, Kind{0x0102, 0}, Kind{0x0300, 0}}) {
        SCOPED_TRACE(kind.productId);
        sim::SimConfig config = Instant();
        config.productId = kind.productId;
        sim::SimController& controller = bus.AddController(config, kMaker);
        Manager().Scan();
        // Makes sure that the new controller is the selected one, so a 0 from the next call is due
        // to its kind and not to a missing device.
        ASSERT_EQ(State().currentProductId, kind.productId);
        EXPECT_EQ(Manager().SendFeatureSwitch(nullptr, 1, 0), kind.sent);
        EXPECT_EQ(Received(controller).size(), static_cast<size_t>(kind.sent));
        // Without this the controllers would pile up on the bus. The scan in the next round sees
        // this one gone and the new one arrived.
        controller.Unplug();
    }
}

TEST_F(CommandTest, CommandsToAPipeOrWithoutDeviceFail) {
    tvCTavikDevMan& manager = Manager();
    // With the switch on, the zeros that follow come from the missing or unsuitable device and not
    // from the settings.
    State().settings = kMaster;
    EXPECT_EQ(manager.SendOsCode(nullptr), 0);
    EXPECT_EQ(manager.SendFeatureSwitch(nullptr, 1, 0), 0);

    // The pipe device does get selected, as the product id shows, yet the commands refuse it. The
    // mode and matrix calls are forced, so missing permission bits cannot be the cause.
    sim::SimController& pipe = bus.AddController(Instant(), kMaker, sim::SimFlavour::VendorPipe);
    manager.Scan();
    ASSERT_EQ(State().currentProductId, 1);
    EXPECT_EQ(manager.SendOsCode(nullptr), 0);
    EXPECT_EQ(manager.SendModeByte(nullptr, 1), 0);
    EXPECT_EQ(manager.SendMatrices(kInts, kFloats, nullptr, 1), 0);
    EXPECT_TRUE(Received(pipe).empty());
}

TEST_F(CommandTest, WriteThatNeverCompletesGivesZeroAfterItsLimitAndIsCancelled) {
    // The 1 makes writes stall from the first one on, so no report gets through to the controller.
    sim::SimController& controller = Selected(0x0103, 1);
    State().settings = kMaster;
    const uint32_t start = os::TickCountMs();
    EXPECT_EQ(Manager().SendModeByte(nullptr, 1), 0);
    // The unsigned difference stays right even if the tick count wraps between the two reads. Just
    // the lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(os::TickCountMs() - start, 500u);
    EXPECT_TRUE(Received(controller).empty());
    // The matrices stop at the first report that does not go out.
    EXPECT_EQ(Manager().SendMatrices(kInts, kFloats, nullptr, 1), 0);
    EXPECT_TRUE(Received(controller).empty());
}

// One evaluation of the kind rules: a product id and an OS code, with settings as the third input
// because kSettingForceSuits changes the outcome.
struct KindCase {
    const char* name;
    int32_t productId;
    int32_t osCode;
    uint32_t settings;
    ProductKindFit fit;  // suits, suitsOrForced, notKindFive
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class KindRuleTest : public testing::WithParamInterface<KindCase>, public CommandTest {};

TEST_P(KindRuleTest, Evaluates) {
    const KindCase& c = GetParam();
    State().settings = c.settings;
    // Called without a scan or a controller: the answer comes from the two arguments and the
    // settings, so those are set first.
    const ProductKindFit fit = Manager().EvaluateProductKind(c.productId, c.osCode);
    EXPECT_EQ(fit.suits, c.fit.suits);
    EXPECT_EQ(fit.suitsOrForced, c.fit.suitsOrForced);
    EXPECT_EQ(fit.notKindFive, c.fit.notKindFive);
}

// Forcing changes suitsOrForced alone: 0x0101 under code 13 goes from {0, 0, 1} to {0, 1, 1}, and
// suits stays 0. A product id outside the list, 0x0999, suits under code 7 and misfits under 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, KindRuleTest,
    testing::Values(KindCase{"VistaKindFourSuits", 0x0101, 11, 0, {1, 1, 1}},
                    KindCase{"SevenKindFourMisfits", 0x0101, 13, 0, {0, 0, 1}},
                    KindCase{"SevenKindFourForced", 0x0101, 13, kSettingForceSuits, {0, 1, 1}},
                    KindCase{"SevenKindFiveSuits", 0x0102, 13, 0, {1, 1, 0}},
                    KindCase{"VistaKindThreeMisfits", 0x0100, 11, 0, {0, 0, 1}},
                    KindCase{"XpEveryKindSuits", 0x0100, 7, 0, {1, 1, 1}},
                    KindCase{"XpUnlistedSuits", 0x0999, 7, 0, {1, 1, 1}},
                    KindCase{"SevenUnlistedMisfits", 0x0999, 13, 0, {0, 0, 1}}),
    [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

TEST_F(CommandTest, CurrentKindFlagsFollowTheSelection) {
    tvCTavikDevMan& manager = Manager();
    // With nothing selected both answers are 0, so one cannot be computed as the opposite of the
    // other.
    EXPECT_EQ(manager.CurrentKindSuitsOs(), 0);
    EXPECT_EQ(manager.CurrentKindMisfitsOs(), 0);
    // Has to be set before the scan inside Selected(), which works out the kind flags from it.
    manager.osVersionCode = 13;
    Selected(0x0101);
    EXPECT_EQ(manager.CurrentKindSuitsOs(), 0);
    EXPECT_EQ(manager.CurrentKindMisfitsOs(), 1);
    EXPECT_EQ(State().deviceFlags, kDeviceFlagHidCurrent | kDeviceFlagKindMisfits);
    // The same outcome as SevenKindFourMisfits, now stored in the settings: of the kind bits just
    // kSettingNotKindFive is set.
    EXPECT_EQ(State().settings & kSettingKindBits, kSettingNotKindFive);
}

// What one scan sends to a controller that has just appeared, and how the settings stand after it.
struct ArrivalCase {
    const char* name;
    uint32_t settings;
    std::vector<uint8_t> codes;  // command codes received, in order
    uint32_t settingsAfter;      // the bits the test set, as they stand afterwards
};

void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }

class ArrivalTest : public testing::WithParamInterface<ArrivalCase>, public CommandTest {};

TEST_P(ArrivalTest, CommandInterfaceArriving) {
    const ArrivalCase& c = GetParam();
    // Set before the scan, since the scan that finds the controller is also what sends the arrival
    // commands.
    State().settings = c.settings;
    sim::SimController& controller = bus.AddController(Instant(), kMaker);
    Manager().Scan();
    std::vector<uint8_t> codes;
    // Offset 3 follows the three header bytes and holds the command code.
    for (const Bytes& report : Received(controller)) codes.push_back(report[3]);
    EXPECT_EQ(codes, c.codes);
    // The kind bits are masked out because the selection writes them itself; the rest must be as
    // the case gives it.
    EXPECT_EQ(State().settings & ~kSettingKindBits, c.settingsAfter);
}

// In each case settingsAfter equals settings. For the held feature this shows that the master
// switch, which the OS code cannot go out without, is off again after the scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrivalTest,
    testing::Values(
        ArrivalCase{"NothingWithMasterSwitchOff", kSettingSendOsOnArrival | kSettingMatricesOnArrival, {},
                    kSettingSendOsOnArrival | kSettingMatricesOnArrival},
        // Feature 1 held: the OS code goes out with the switch set for a
        // moment; then the selection switches the feature on.
        ArrivalCase{"HeldFeatureSendsOsCodeWithSwitchOff", kSettingSendOsOnArrival | kSettingFeature1Held,
                    {0xA1, 0xA3}, kSettingSendOsOnArrival | kSettingFeature1Held},
        // Arrival (forced) sends OS code, matrices and mode; the selection
        // then sends matrices and mode again, unforced, as bits 3 and 4 allow.
        ArrivalCase{"AllOnArrival",
                    kMaster | kSettingSendOsOnArrival | kSettingMatricesOnArrival | kSettingModeOnArrival,
                    {0xA1, 0xA5, 0xA6, 0xA4, 0xA5, 0xA6, 0xA4},
                    kMaster | kSettingSendOsOnArrival | kSettingMatricesOnArrival | kSettingModeOnArrival}),
    [](const testing::TestParamInfo<ArrivalCase>& param) { return std::string(param.param.name); });

}  // namespace
