/*
 * Checks the media type record: its default state, pattern matching, and who owns the format block
 * and the pUnk reference after copying, cloning and failed allocation. The fixture compares the
 * outstanding task memory before and after each test, so a block that is never freed fails the
 * test even where nothing else looks at it. Test objects are locals of the test body and are gone
 * by the time TearDown counts.
 */
#include "TestTypes.h"
#include "com/TaskMem.h"
#include "memsource/MediaTypeRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using memsourcetest::MakeType;

// Counts its references so tests can see pUnk being held and released.
class CCounted : public IUnknown {
public:
    virtual ~CCounted() = default;
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    LONG refs = 1;
};

// Frees the old block before attaching a new one. The size is the text length without its
// terminator, so "abcd" gives 4 bytes. ReleaseFormat drops pUnk as well, so callers set pUnk only
// after this call.
void SetFormat(CMediaTypeRecord* pType, const char* bytes) {
    pType->ReleaseFormat();
    pType->formattype = FORMAT_WaveFormatEx;
    pType->cbFormat = static_cast<ULONG>(std::strlen(bytes));
    pType->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pType->cbFormat));
    std::memcpy(pType->pbFormat, bytes, pType->cbFormat);
}

class MediaTypeRecordTest : public ::testing::Test {
protected:
    void SetUp() override { m_before = platform::testing::TaskMemOutstanding(); }
    void TearDown() override {
        // Switches failure injection off, since a test may end with it still set.
        platform::testing::FailTaskMemAllocation(0);
        EXPECT_EQ(platform::testing::TaskMemOutstanding(), m_before);
    }
    long m_before = 0;
};

TEST_F(MediaTypeRecordTest, DefaultStateIsZeroWithFixedSizeSamplesOfOne) {
    CMediaTypeRecord type;
    AM_MEDIA_TYPE expected;
    // The comparison covers the raw bytes including padding, so the expected value is cleared with
    // memset rather than by initializing its fields.
    std::memset(static_cast<void*>(&expected), 0, sizeof expected);
    expected.bFixedSizeSamples = TRUE;
    expected.lSampleSize = 1;
    EXPECT_EQ(std::memcmp(static_cast<AM_MEDIA_TYPE*>(&type), &expected, sizeof expected), 0);
}

// A null subtype alone does not make a type partial; a null major type or format type does.
TEST_F(MediaTypeRecordTest, PartialWhenMajorOrFormatTypeIsNull) {
    struct Case {
        GUID major, sub, format;
        bool partial;
    };
    const Case cases[] = {
        {MEDIATYPE_Stream, GUID_NULL, FORMAT_None, false},
        {MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, FORMAT_None, false},
        {GUID_NULL, MEDIASUBTYPE_WAVE, FORMAT_None, true},
        {MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, GUID_NULL, true},
    };
    for (const Case& c : cases) {
        CMediaTypeRecord type;
        type.majortype = c.major;
        type.subtype = c.sub;
        type.formattype = c.format;
        EXPECT_EQ(type.IsPartial(), c.partial);
    }
}

TEST_F(MediaTypeRecordTest, FitsPatternComparesFormatsOnlyUnderAConcreteFormatType) {
    CMediaTypeRecord candidate;
    MakeType(&candidate, 1);
    SetFormat(&candidate, "abcd");

    CMediaTypeRecord pattern;
    pattern.majortype = MEDIATYPE_Stream;
    EXPECT_TRUE(candidate.FitsPattern(&pattern)); // no format type: format block ignored
    pattern.subtype = memsourcetest::Subtype(2);
    EXPECT_FALSE(candidate.FitsPattern(&pattern));
    pattern.subtype = GUID_NULL;
    pattern.majortype = MEDIATYPE_Audio;
    EXPECT_FALSE(candidate.FitsPattern(&pattern));
    // A null GUID in the pattern matches anything, so from here only the format decides.
    pattern.majortype = GUID_NULL;

    struct Case {
        const char* format;
        bool fits;
    };
    // The candidate holds "abcd". The others differ in one byte, are a shorter prefix or are
    // longer, so both size and content must agree.
    const Case cases[] = {{"abcd", true}, {"abcx", false}, {"abc", false}, {"abcde", false}};
    for (const Case& c : cases) {
        SetFormat(&pattern, c.format);
        EXPECT_EQ(candidate.FitsPattern(&pattern), c.fits) << c.format;
    }
    // FORMAT_None is a format type of its own, not a wildcard like GUID_NULL.
    pattern.formattype = FORMAT_None;
    EXPECT_FALSE(candidate.FitsPattern(&pattern));
}

TEST_F(MediaTypeRecordTest, CopiesAreIndependentAndHoldTheirOwnReference) {
    CCounted object;
    CMediaTypeRecord original;
    MakeType(&original, 1);
    SetFormat(&original, "format");
    original.pUnk = &object;
    // Setting pUnk directly counts nothing, so this supplies the reference the record will
    // release. The count is now 2: the object's own and the original's.
    object.AddRef();
    {
        CMediaTypeRecord copy;
        ASSERT_EQ(copy.Assign(original), S_OK);
        EXPECT_NE(copy.pbFormat, original.pbFormat);
        EXPECT_EQ(std::memcmp(copy.pbFormat, "format", 6), 0);
        EXPECT_EQ(object.refs, 3);
        copy.pbFormat[0] = 'X';
        EXPECT_EQ(original.pbFormat[0], 'f');
    }
    EXPECT_EQ(object.refs, 2);
    EXPECT_EQ(original.pbFormat[0], 'f');

    AM_MEDIA_TYPE* pClone = CloneTaskMediaType(&original);
    ASSERT_NE(pClone, nullptr);
    // Gives up the original's format block and its reference. The clone had raised the count to 3,
    // so 2 remain, and deleting the clone leaves 1.
    original.ReleaseFormat();
    EXPECT_EQ(std::memcmp(pClone->pbFormat, "format", 6), 0);
    EXPECT_EQ(object.refs, 2);
    DeleteTaskMediaType(pClone);
    EXPECT_EQ(object.refs, 1);
    DeleteTaskMediaType(nullptr);
}

TEST_F(MediaTypeRecordTest, CopyWithoutFormatAllocatesNothingAndSelfAssignmentKeepsTheBlock) {
    CMediaTypeRecord plain;
    MakeType(&plain, 3);
    CMediaTypeRecord copy;
    // Taken after both records exist, so a difference could come only from Assign.
    long before = platform::testing::TaskMemOutstanding();
    ASSERT_EQ(copy.Assign(plain), S_OK);
    EXPECT_EQ(platform::testing::TaskMemOutstanding(), before);
    EXPECT_EQ(copy.subtype, plain.subtype);

    SetFormat(&copy, "keep");
    BYTE* pBlock = copy.pbFormat;
    // Releasing the destination first would destroy the source here, so the block must keep both
    // its address and its content.
    EXPECT_EQ(copy.Assign(copy), S_OK);
    EXPECT_EQ(copy.pbFormat, pBlock);
    EXPECT_EQ(std::memcmp(copy.pbFormat, "keep", 4), 0);
}

TEST_F(MediaTypeRecordTest, ExhaustedTaskMemoryLeavesADestinationThatOwnsNothing) {
    CCounted object;
    CMediaTypeRecord source;
    MakeType(&source, 1);
    SetFormat(&source, "format");
    source.pUnk = &object;
    object.AddRef();

    CMediaTypeRecord target;
    SetFormat(&target, "old");
    // Makes the copy of the format block fail. The plain fields are still copied, but the target's
    // old block is gone, its size and pointer are cleared, and no reference to the object is
    // taken.
    platform::testing::FailTaskMemAllocation(1);
    EXPECT_EQ(target.Assign(source), E_OUTOFMEMORY);
    EXPECT_EQ(target.subtype, source.subtype);
    EXPECT_EQ(target.cbFormat, 0u);
    EXPECT_EQ(target.pbFormat, nullptr);
    EXPECT_EQ(target.pUnk, nullptr);
    EXPECT_EQ(object.refs, 2);

    // The type block itself, then the format block.
    for (int k : {1, 2}) {
        platform::testing::FailTaskMemAllocation(k);
        EXPECT_EQ(CloneTaskMediaType(&source), nullptr) << k;
    }
    // Neither failed clone may leave a reference behind; a type block left over from the second
    // would show up in TearDown.
    EXPECT_EQ(object.refs, 2);
}

} // namespace
