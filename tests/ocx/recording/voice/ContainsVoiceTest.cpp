// The loud-sample test, called directly on a control, on every scan the processor can run:
// every threshold the sensitivities give, buffer lengths around each scan's vector and block
// sizes, a loud sample at every position, and every byte value, against the plain walk over the
// bytes.
#include "afx/Framework.h"
#include "control/SonavelCtrl.h"
#include "recording/VoiceScan.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class CVoiceTestApp : public COleControlModule {};
CVoiceTestApp theApp;

// The test as the bytes are read one by one: a sample outside [T, 256 - T] is loud.
bool PlainWalk(const std::vector<BYTE>& data, int threshold) {
    for (BYTE s : data) {
        if (s < threshold || s > 256 - threshold)
            return true;
    }
    return false;
}

class ContainsVoiceTest : public testsupport::TempRootTest,
                          public testing::WithParamInterface<VoiceScan> {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_previousScan = SelectedVoiceScan();
        if (!SelectVoiceScan(GetParam()))
            GTEST_SKIP() << "this processor cannot run the scan";
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        m_control = std::make_unique<CSonavelCtrl>();
    }
    void TearDown() override {
        {
            AFX_MANAGE_STATE(AfxGetStaticModuleState());
            m_control.reset();
        }
        SelectVoiceScan(m_previousScan);
        TempRootTest::TearDown();
    }
    bool Loud(const std::vector<BYTE>& data) {
        return m_control->ContainsVoice(data.data(), static_cast<int>(data.size()));
    }
    void SetSensitivity(short value) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        m_control->SetRecordValve(value);
    }

    std::unique_ptr<CSonavelCtrl> m_control;
    VoiceScan m_previousScan = VoiceScan::Baseline;
};

// The quietest and loudest quiet samples of a threshold, alternating.
std::vector<BYTE> QuietEdges(size_t length, int threshold) {
    std::vector<BYTE> data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<BYTE>(i % 2 ? threshold : 256 - threshold);
    return data;
}

TEST_P(ContainsVoiceTest, QuietBandEdgesPerSensitivity) {
    struct Case {
        short sensitivity;
        BYTE lowestQuiet, highestQuiet;
    };
    const Case cases[] = {{0, 100, 156}, {1, 103, 153}, {2, 106, 150},
                          {3, 109, 147}, {4, 112, 144}, {5, 115, 141}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensitivity);
        SetSensitivity(c.sensitivity);
        EXPECT_EQ(m_control->m_nThreshold, 100 + 3 * c.sensitivity);
        std::vector<BYTE> buffer(4000, 128);
        for (int v = 0; v < 256; ++v) {
            buffer[1234] = static_cast<BYTE>(v);
            bool quiet = v >= c.lowestQuiet && v <= c.highestQuiet;
            EXPECT_EQ(Loud(buffer), !quiet) << "sample " << v;
            EXPECT_EQ(Loud({static_cast<BYTE>(v)}), !quiet) << "sample " << v;
        }
    }
}

TEST_P(ContainsVoiceTest, NoBytesAreQuiet) {
    std::vector<BYTE> loud(16, 0);
    EXPECT_FALSE(m_control->ContainsVoice(loud.data(), 0));
    EXPECT_FALSE(m_control->ContainsVoice(loud.data(), -1));
    EXPECT_FALSE(m_control->ContainsVoice(nullptr, 0));
}

// One loud sample just outside the band, at every position of buffers whose lengths fall
// around each scan's vector and block sizes; each buffer is allocated at its exact length, so
// a read past its end shows under the address sanitizer.
TEST_P(ContainsVoiceTest, OneLoudSampleAnywhereMakesTheBufferLoud) {
    // 16 and 256 are the baseline scan's vector and block, 32 and 512 those of AVX2.
    const size_t lengths[] = {1,   2,   15,  16,  17,  31,  32,  33,  63,   64,   65,   255,
                              256, 257, 271, 272, 273, 511, 512, 513, 543,  544,  545,  1023,
                              3999, 4000};
    for (short sensitivity : {0, 3, 5}) {
        SetSensitivity(sensitivity);
        const int t = m_control->m_nThreshold;
        for (size_t length : lengths) {
            std::vector<BYTE> quiet = QuietEdges(length, t);
            ASSERT_FALSE(Loud(quiet)) << "length " << length;
            for (BYTE loudValue : {static_cast<BYTE>(t - 1), static_cast<BYTE>(257 - t)}) {
                for (size_t at = 0; at < length; ++at) {
                    std::vector<BYTE> data = quiet;
                    data[at] = loudValue;
                    ASSERT_TRUE(Loud(data)) << "length " << length << ", loud " << int(loudValue)
                                            << " at " << at << ", T " << t;
                }
            }
        }
    }
}

// Thresholds the sensitivities never give still follow the same rule: a threshold of 0 lets
// nothing be loud, one above 128 leaves no quiet band.
TEST_P(ContainsVoiceTest, AnyThresholdFollowsThePlainWalk) {
    std::vector<BYTE> all(256);
    for (int v = 0; v < 256; ++v)
        all[v] = static_cast<BYTE>(v);
    for (int t : {-3, 0, 1, 50, 127, 128, 129, 200, 256, 300}) {
        m_control->m_nThreshold = t;
        for (int v = 0; v < 256; ++v) {
            std::vector<BYTE> one(300, static_cast<BYTE>(v));
            ASSERT_EQ(Loud(one), PlainWalk(one, t)) << "T " << t << ", sample " << v;
        }
        EXPECT_EQ(Loud(all), PlainWalk(all, t)) << "T " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, ContainsVoiceTest,
                         testing::Values(VoiceScan::Baseline, VoiceScan::Avx2),
                         [](const testing::TestParamInfo<VoiceScan>& info) {
                             return info.param == VoiceScan::Avx2 ? "Avx2" : "Baseline";
                         });

} // namespace
