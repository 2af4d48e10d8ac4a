/*
 * Tests FFCodec's Motion-JPEG decoding, cropping and encoding against the ffmpeg tool. Source
 * JPEGs come from MakeTestJpeg and are cached per pixel format and width in a static map, with
 * files in one suite-wide temporary directory. Most tests strip a source into the recorder's
 * shape, with no Huffman tables, before FFCodec decodes it. The decoder is used as InitFFDecoder
 * then OpenFFDecoder, and the encoder as InitFFEncoder, ConfigureEncoder, then OpenFFEncoder; the
 * last test checks that calls made out of this order fail.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "container/codec/FFCodec.h"

namespace qrn {
namespace {

// Source frames are made once per test program: the ffmpeg tool is slow to start.
class FFCodecTest : public testing::Test {
protected:
    // The directory exists from here on; Source and the tests dereference s_dir, so neither may
    // run before the suite is set up.
    static void SetUpTestSuite() { s_dir = std::make_unique<test::TempDir>(); }
    // Both statics are emptied so no cached bytes or directory outlive the suite.
    static void TearDownTestSuite() {
        s_sources.clear();
        s_dir.reset();
    }

    // The key joins format and width, e.g. "yuvj422p1280". A failed MakeTestJpeg is cached as an
    // empty vector, which callers catch with ASSERT_FALSE(empty). The returned reference stays
    // valid because std::map never moves its elements when others are added.
    static const std::vector<uint8_t>& Source(const std::string& pixelFormat, int width = 1280) {
        const std::string key = pixelFormat + std::to_string(width);
        auto found = s_sources.find(key);
        if (found == s_sources.end())
            found = s_sources.emplace(key, test::MakeTestJpeg(*s_dir, pixelFormat, width)).first;
        return found->second;
    }

    static std::unique_ptr<test::TempDir> s_dir;
    static std::map<std::string, std::vector<uint8_t>> s_sources;
};

std::unique_ptr<test::TempDir> FFCodecTest::s_dir;
std::map<std::string, std::vector<uint8_t>> FFCodecTest::s_sources;

// An ASSERT in a void helper only returns from the helper, so a failure here does not stop the
// calling test by itself.
void OpenDecoder(FFCodec& codec) {
    ASSERT_NE(codec.InitFFDecoder(), nullptr);
    ASSERT_EQ(codec.OpenFFDecoder(), 0);
}

// The size must be configured between init and open; without it OpenFFEncoder returns -1.
void OpenEncoder(FFCodec& codec, int width, int height) {
    AVCodecContext* context = codec.InitFFEncoder();
    ASSERT_NE(context, nullptr);
    FFCodec::ConfigureEncoder(context, width, height);
    ASSERT_EQ(codec.OpenFFEncoder(), 0);
}

TEST_F(FFCodecTest, DecodesARecordedFrameExactlyAsFfmpegDecodesItWithItsTables) {
    for (const std::string format : {"yuvj422p", "yuvj420p", "yuvj444p"}) {
        SCOPED_TRACE(format);
        const std::vector<uint8_t>& full = Source(format);
        ASSERT_FALSE(full.empty());
        // An exact-size copy: the decoder must not read past the caller's data.
        const std::vector<uint8_t> frame = test::ToRecorderFrame(full);
        ASSERT_EQ(test::JpegSegments(frame).count(0xC4), 0u) << "the recorded shape has no Huffman tables";

        FFCodec codec;
        AVCodecContext* decoder = codec.InitFFDecoder();
        ASSERT_NE(decoder, nullptr);
        // The decoder's inverse DCT is read before opening, so ffmpeg can be run with the same one
        // and the planes can match byte for byte.
        const int inverseDct = decoder->idct_algo;
        ASSERT_EQ(codec.OpenFFDecoder(), 0);
        const AVFrame* picture = codec.DecodeVideo(frame.data(), frame.size());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, 1280);
        EXPECT_EQ(picture->height, 480);
        EXPECT_EQ(picture->format, av_get_pix_fmt(format.c_str()));

        // ffmpeg decodes the full source with its own Huffman tables, while FFCodec decodes the
        // stripped frame. Equal planes therefore show that the standard tables are supplied for
        // the missing ones.
        const std::string fullPath = s_dir->File("full.jpg");
        test::WriteFileBytes(fullPath, full);
        const std::vector<uint8_t> expected = test::DecodeWithFfmpeg(*s_dir, fullPath, format, inverseDct);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(test::PackedPlanes(picture) == expected) << "decoded planes differ from ffmpeg's";
    }
}

TEST_F(FFCodecTest, RefusesAFrameItCannotDecodeWholeAndDecodesTheNextOne) {
    const std::vector<uint8_t> good = test::ToRecorderFrame(Source("yuvj422p"));
    ASSERT_FALSE(good.empty());

    std::vector<uint8_t> huge = good;
    std::size_t sof = 2;
    while (sof + 1 < huge.size() && !(huge[sof] == 0xFF && huge[sof + 1] == 0xC0)) ++sof;
    // All four bytes to be overwritten lie inside the frame.
    ASSERT_LT(sof + 9, huge.size());
    huge[sof + 5] = 0x10;  // height 4100
    huge[sof + 6] = 0x04;
    huge[sof + 7] = 0x10;  // width 4100
    huge[sof + 8] = 0x04;
    // Padding behind the end marker, or the decoder would refuse the size for want of data.
    huge.resize(100000, 0);

    // 4000 bytes of 0x5A with no start-of-image marker, closed by an end-of-image marker.
    std::vector<uint8_t> notJpeg(4000, 0x5A);
    notJpeg.push_back(0xFF);
    notJpeg.push_back(0xD9);

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"end-of-image marker missing", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"not a JPEG", notJpeg},
        {"declares a picture beyond any recording", huge},
        {"empty", {}},
    };
    FFCodec codec;
    OpenDecoder(codec);
    // Each bad input is followed by the good frame, so a refusal that left stale state in the
    // decoder would show up at the next decode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codec.DecodeVideo(c.data.data(), c.data.size()), nullptr);
        const AVFrame* picture = codec.DecodeVideo(good.data(), good.size());
        ASSERT_NE(picture, nullptr) << "a refused frame left the decoder unusable";
        EXPECT_EQ(picture->width, 1280);
    }
}

TEST_F(FFCodecTest, ReencodesTheWholePictureOrOneChannelHalf) {
    struct Case {
        const char* format;
        ChannelHalf half;
        int left;   // where the kept picture starts in the source
        int width;  // the kept picture's width
    };
    const Case cases[] = {
        {"yuvj422p", ChannelHalf::kLeft, 0, 640},    {"yuvj422p", ChannelHalf::kRight, 640, 640},
        {"yuvj422p", ChannelHalf::kWhole, 0, 1280},  {"yuvj420p", ChannelHalf::kRight, 640, 640},
        {"yuvj444p", ChannelHalf::kRight, 640, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " from column " + std::to_string(c.left) + ", width " +
                     std::to_string(c.width));
        const std::vector<uint8_t> frame = test::ToRecorderFrame(Source(c.format));
        ASSERT_FALSE(frame.empty());

        FFCodec source;
        OpenDecoder(source);
        const AVFrame* original = source.DecodeVideo(frame.data(), frame.size());
        ASSERT_NE(original, nullptr);
        // The halves must differ, or taking the wrong one would go unnoticed.
        ASSERT_GT(std::abs(test::PlaneMean(original, 0, 0, 0, 640, 480) -
                           test::PlaneMean(original, 0, 640, 0, 640, 480)),
                  40);

        // Two frames through one object: the second must not be refused for its timestamp.
        FFCodec codec;
        std::vector<uint8_t> first, second;
        // Each call decodes, crops and encodes anew, so equal outputs show that no state from the
        // first call changes the second.
        ASSERT_EQ(codec.ReencodeFrame(frame.data(), frame.size(), c.half, first), ReencodeResult::kOk);
        ASSERT_EQ(codec.ReencodeFrame(frame.data(), frame.size(), c.half, second), ReencodeResult::kOk);
        EXPECT_TRUE(first == second);
        ASSERT_GT(first.size(), 10u);
        EXPECT_EQ(first[0], 0xFF);
        EXPECT_EQ(first[1], 0xD8);
        // Bytes 2 to 5 are the first segment's marker and length, and its payload begins with
        // libavcodec's signature.
        EXPECT_EQ(std::string(first.begin() + 6, first.begin() + 10), "Lavc");
        EXPECT_EQ(first[first.size() - 2], 0xFF);
        EXPECT_EQ(first[first.size() - 1], 0xD9);

        FFCodec check;
        OpenDecoder(check);
        const AVFrame* result = check.DecodeVideo(first.data(), first.size());
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->width, c.width);
        EXPECT_EQ(result->height, 480);
        // The result is 4:2:2 even for the 4:2:0 and 4:4:4 sources.
        EXPECT_EQ(result->format, AV_PIX_FMT_YUVJ422P);
        // Quantiser 1 keeps the picture close to the source, pixel by pixel.
        EXPECT_LT(test::LumaMeanAbsoluteDifference(result, original, c.left), 1.5);
        for (int plane = 1; plane <= 2; ++plane)
            EXPECT_NEAR(test::PlaneMean(result, plane, 0, 0, c.width, 480),
                        test::PlaneMean(original, plane, c.left, 0, c.width, 480), 1.5)
                << "plane " << plane;
    }
}

TEST_F(FFCodecTest, CropAndEncodeRefuseWhatWouldReadPastThePicture) {
    // A one-channel recording: asking for its right half must not read beyond it.
    const std::vector<uint8_t> frame = test::ToRecorderFrame(Source("yuvj422p", 640));
    ASSERT_FALSE(frame.empty());
    FFCodec codec;
    OpenDecoder(codec);
    OpenEncoder(codec, 640, 480);
    const AVFrame* decoded = codec.DecodeVideo(frame.data(), frame.size());
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->width, 640);

    struct Crop {
        int top, left;
        int width, height;  // 0: refused
    };
    // Offsets at or past the 640x480 edges, and negative ones, are refused. A valid offset keeps
    // the rest of the picture: left 320 leaves 320x480, and top 240 leaves 640x240.
    const Crop crops[] = {{0, 640, 0, 0}, {480, 0, 0, 0},     {-1, 0, 0, 0},
                          {0, -2, 0, 0},  {0, 320, 320, 480}, {240, 0, 640, 240}};
    std::vector<uint8_t> buffer(640 * 480 * 3);
    for (const Crop& crop : crops) {
        SCOPED_TRACE("top " + std::to_string(crop.top) + ", left " + std::to_string(crop.left));
        AVFrame* picture = codec.CropPicture(decoded, crop.top, crop.left);
        if (crop.width == 0) {
            EXPECT_EQ(picture, nullptr);
            continue;
        }
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, crop.width);
        EXPECT_EQ(picture->height, crop.height);
        // The encoder was opened at 640x480, so a smaller crop must be turned away, not encoded
        // from memory beyond it.
        EXPECT_EQ(codec.EncodeVideo(picture, buffer.data(), static_cast<int>(buffer.size())), -1)
            << "a picture smaller than the encoder's size was encoded";
    }

    // A zero offset gives the whole 640x480 picture, the size the encoder was opened with.
    AVFrame* whole = codec.CropPicture(decoded, 0, 0);
    ASSERT_NE(whole, nullptr);
    whole->pict_type = AV_PICTURE_TYPE_I;
    whole->pts = 0;
    // A 100-byte output buffer is too small, so the encode is refused with -1.
    EXPECT_EQ(codec.EncodeVideo(whole, buffer.data(), 100), -1) << "the JPEG does not fit in 100 bytes";
    // A new timestamp for the retry, so the second encode cannot be refused for repeating the
    // first one's.
    whole->pts = 1;
    const int size = codec.EncodeVideo(whole, buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_GT(size, 0);
    FFCodec check;
    OpenDecoder(check);
    const AVFrame* result = check.DecodeVideo(buffer.data(), static_cast<std::size_t>(size));
    ASSERT_NE(result, nullptr);
    // The encoded bytes are decoded by a separate object so the check does not use the encoder's
    // own decoder state.
    EXPECT_LT(test::LumaMeanAbsoluteDifference(result, decoded, 0), 1.5);
}

TEST_F(FFCodecTest, OperationsOutOfOrderFail) {
    const std::vector<uint8_t> frame = test::ToRecorderFrame(Source("yuvj422p", 640));
    FFCodec codec;
    // Opening before any init has no context to open.
    EXPECT_EQ(codec.OpenFFDecoder(), -1) << "no decoder context";
    // Only the Motion-JPEG codec id is accepted; the refusal must leave the later default init
    // working.
    EXPECT_EQ(codec.InitFFDecoder(AV_CODEC_ID_MJPEGB), nullptr) << "only Motion-JPEG is taken";
    EXPECT_NE(codec.InitFFDecoder(), nullptr);
    // The decoder was initialised but not opened.
    EXPECT_EQ(codec.DecodeVideo(frame.data(), frame.size()), nullptr) << "decoder not opened";

    EXPECT_EQ(codec.InitFFEncoder(AV_CODEC_ID_MJPEGB), nullptr);
    ASSERT_NE(codec.InitFFEncoder(), nullptr);
    EXPECT_EQ(codec.OpenFFEncoder(), -1) << "no picture size configured";
    FFCodec other;
    OpenDecoder(other);
    const AVFrame* decoded = other.DecodeVideo(frame.data(), frame.size());
    ASSERT_NE(decoded, nullptr);
    std::vector<uint8_t> buffer(640 * 480 * 3);
    // The picture comes from another object. Here the encoder was initialised but failed to open,
    // so encoding must fail.
    EXPECT_EQ(codec.EncodeVideo(decoded, buffer.data(), static_cast<int>(buffer.size())), -1)
        << "encoder not opened";
}

}  // namespace
}  // namespace qrn
