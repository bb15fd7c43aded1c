// The decoder filter between the system's reader filter and a collecting sink, connected and
// run by hand as a graph would.
#include "CollectingSink.h"
#include "MpegFiles.h"

#include "com/ClassObject.h"
#include "fixtures/Sound.h"
#include "graph/VfwErrors.h"
#include "graph/filters/MpegAudioDecoder.h"
#include "memsource/MemoryReaderFilter.h"
#include "playback/MemoryStream.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::graph::MpegAudioDecoder;

// Reader → decoder → sink over a file's bytes.
class Chain {
public:
    // m_file is declared before m_stream because the stream is given a pointer into the string's
    // bytes. The reader claims MPEG audio whatever the bytes are, so a refusal has to come from
    // the decoder looking at them.
    explicit Chain(const std::string& file)
        : m_file(file), m_stream(reinterpret_cast<const BYTE*>(m_file.data()),
                                 (LONGLONG)m_file.size(), CMemoryStream::kNoPacing) {
        CMediaTypeRecord type;
        type.majortype = MEDIATYPE_Stream;
        type.subtype = MEDIASUBTYPE_MPEG1Audio;
        HRESULT hr = S_OK;
        m_reader = new CMemoryReaderFilter(&m_stream, &type, &hr);
        // The chain's own reference, given back in the destructor.
        m_reader->BaseFilter()->AddRef();
        CoCreateInstance(CLSID_MpegAudioDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&m_decoder));
    }
    ~Chain() {
        // Nothing may be streaming while pins are taken apart, and the stream object goes away
        // after this body.
        Stop();
        if (m_decoder != nullptr) {
            // Each pin holds its own side of a connection, so both ends are disconnected: the
            // decoder's two pins here, the reader's and the sink's below. The filters are released
            // after that.
            for (IPin* pin : {Pin(m_decoder, u"Input"), Pin(m_decoder, u"Output")}) {
                if (pin != nullptr) {
                    pin->Disconnect();
                    pin->Release();
                }
            }
        }
        m_reader->OutputPin()->AsPin()->Disconnect();
        m_sink->Input()->Disconnect();
        if (m_decoder != nullptr)
            m_decoder->Release();
        m_reader->BaseFilter()->Release();
        m_sink->Release();
    }
    // FindPin returns a counted reference, so whoever calls this must release the pin.
    static IPin* Pin(IBaseFilter* filter, const char16_t* name) {
        IPin* pin = nullptr;
        filter->FindPin(name, &pin);
        return pin;
    }
    HRESULT ConnectInput() {
        IPin* input = Pin(m_decoder, u"Input");
        // A null media type leaves the choice to the two pins. The connection keeps the input pin
        // alive by itself, so the reference from Pin can go straight after.
        HRESULT hr = m_reader->OutputPin()->AsPin()->Connect(input, nullptr);
        input->Release();
        return hr;
    }
    HRESULT ConnectOutput() {
        IPin* output = Pin(m_decoder, u"Output");
        HRESULT hr = output->Connect(m_sink->Input(), nullptr);
        output->Release();
        return hr;
    }
    // Filters start from the sink upwards, so each one is ready before the filter that feeds it
    // begins to push. On a failure the ones already started keep running until Stop or the
    // destructor.
    HRESULT Run() {
        for (IBaseFilter* f : Downstream()) {
            HRESULT hr = f->Run(0);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    // Stops in the same order, sink first, so a filter blocked while delivering downstream is let
    // go before its own Stop is called.
    void Stop() {
        for (IBaseFilter* f : Downstream())
            f->Stop();
    }
    IBaseFilter* Decoder() { return m_decoder; }
    CollectingSink* Sink() { return m_sink; }
    CMemoryReaderFilter* Reader() { return m_reader; }

private:
    // Despite the name, the list covers all three filters, ordered from the sink back to the
    // reader.
    std::vector<IBaseFilter*> Downstream() { return {m_sink, m_decoder, m_reader->BaseFilter()}; }
    std::string m_file;
    CMemoryStream m_stream;
    CMemoryReaderFilter* m_reader = nullptr;
    IBaseFilter* m_decoder = nullptr;
    CollectingSink* m_sink = new CollectingSink();
};

class MpegDecoderFilterTest : public testsupport::TempRootTest {
protected:
    std::string Mp3(unsigned rate, unsigned channels, double seconds) {
        std::string wav = fixtures::WavBytes(mpegfiles::Tone16(seconds, rate, channels), rate,
                                             (uint16_t)channels, 16);
        // 8 kHz is encoded at 32 kbit/s and any other rate at 128 kbit/s.
        return mpegfiles::LameEncode(Root(), wav, rate == 8000 ? "-b 32" : "-b 128");
    }
};

TEST_F(MpegDecoderFilterTest, PushesWhatMpg123Decodes) {
    for (auto [rate, channels] : {std::pair<unsigned, unsigned>{8000, 1}, {44100, 2}}) {
        SCOPED_TRACE(rate);
        // The tag makes the decoder skip 5010 bytes (a 10-byte header and the body) before the
        // first frame. The reference decodes the same bytes, tag included.
        std::string mp3 = mpegfiles::Id3v2Tag(5000) + Mp3(rate, channels, 1.2);
        mpegfiles::Decoded reference = mpegfiles::Mpg123Decode(Root(), mp3);
        ASSERT_TRUE(reference.ok);
        Chain chain(mp3);
        ASSERT_NE(chain.Decoder(), nullptr);
        // Input goes first, because the decoder learns the rate and channel count it offers on its
        // output from the stream.
        ASSERT_EQ(chain.ConnectInput(), S_OK);
        ASSERT_EQ(chain.ConnectOutput(), S_OK);
        // The format is settled by connecting, before any data flows.
        WAVEFORMATEX format = chain.Sink()->Format();
        EXPECT_EQ(format.nSamplesPerSec, rate);
        EXPECT_EQ(format.nChannels, channels);
        EXPECT_EQ(format.wBitsPerSample, 16);
        ASSERT_EQ(chain.Run(), S_OK);
        ASSERT_TRUE(chain.Sink()->WaitForEnd(10000));
        std::string pcm = chain.Sink()->Bytes();
        EXPECT_EQ(pcm.size(), reference.pcm.size());
        EXPECT_TRUE(pcm == reference.pcm);
        // The end of the stream must be announced exactly once, even though the sink has already
        // seen it.
        EXPECT_EQ(chain.Sink()->EndCount(), 1);
    }
}

TEST_F(MpegDecoderFilterTest, RefusesAtConnectionWhatIsNoMpegAudio) {
    Chain chain(fixtures::WavBytes(fixtures::Tone(8000, 440, 120)));
    EXPECT_TRUE(FAILED(chain.ConnectInput()));
    IPin* peer = nullptr;
    // A refused connection must also be undone on the reader's side, leaving its pin free for
    // another try.
    EXPECT_EQ(chain.Reader()->OutputPin()->AsPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

TEST_F(MpegDecoderFilterTest, StopsAndRunsAgainFromTheStart) {
    std::string mp3 = Mp3(44100, 2, 2.0);
    Chain chain(mp3);
    ASSERT_EQ(chain.ConnectInput(), S_OK);
    ASSERT_EQ(chain.ConnectOutput(), S_OK);
    ASSERT_EQ(chain.Run(), S_OK);
    ASSERT_TRUE(chain.Sink()->WaitForEnd(10000));
    // Taken after the end has arrived, so this is one complete playback to compare with.
    std::string first = chain.Sink()->Bytes();
    chain.Stop();
    // A run that is cut off at once; how much of it reaches the sink depends on timing.
    ASSERT_EQ(chain.Run(), S_OK);
    chain.Stop();
    ASSERT_EQ(chain.Run(), S_OK);
    // Polls for up to 200 * 10 ms = 2 s, since the sink's count covers all the runs together.
    for (int i = 0; i < 200 && chain.Sink()->EndCount() < 2; ++i)
        usleep(10000);
    chain.Stop();
    EXPECT_GE(chain.Sink()->EndCount(), 2);
    std::string all = chain.Sink()->Bytes();
    // The sink keeps collecting across runs, and the cut run may have added some bytes, so the
    // total is a lower bound and only the tail is compared. A run that resumed in mid-stream would
    // not end with a full copy.
    ASSERT_GE(all.size(), 2 * first.size());
    EXPECT_TRUE(all.substr(all.size() - first.size()) == first);
}

} // namespace
