#pragma once
// The default content's stored reference pictures (tests/data/render/<name>.bmp.gz) and the
// one comparison every picture test makes against them. The build target
// render_reference_update runs the picture tests with VORANTE_WRITE_RENDER_REFERENCES=1,
// which makes each frame its reference instead of comparing. A frame that differs too much
// is kept, with a picture of where it differs, in VORANTE_RENDER_OUTPUT_DIR (else the
// temporary folder's "vorante-render-output"), for a person to look at.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/Pictures.h"
#include "support/TestFiles.h"

namespace testing_support {

// A frame may differ from its reference in this share of its pixels, and by this mean over
// every channel: software rasterisers of other versions round a little differently.
constexpr double kMostDifferingShare = 0.005;
constexpr double kMostMeanDifference = 1.5;

inline bool WritingReferences()
{
    const char* write = std::getenv("VORANTE_WRITE_RENDER_REFERENCES");
    return write && std::string(write) == "1";
}

inline std::filesystem::path ReferencePath(const std::string& name)
{
    const char* source = std::getenv("VORANTE_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/data/render" / (name + ".bmp.gz");
}

// Where a picture is left for a person to look at.
inline std::filesystem::path KeepPicture(const std::string& fileName, const Picture& picture)
{
    const char* folder = std::getenv("VORANTE_RENDER_OUTPUT_DIR");
    const std::filesystem::path output = folder && folder[0] ? std::filesystem::path(folder)
                                                             : std::filesystem::temp_directory_path() / "vorante-render-output";
    const std::filesystem::path file = output / fileName;
    WriteWholeFile(file, EncodePicture(picture));
    return file;
}

// The picture against the named reference; kept under `keptStem` when it differs. With
// references being written and `mayWrite`, the picture becomes the reference instead.
inline void MatchReference(const std::string& name, const Picture& picture, const std::string& keptStem,
                           bool mayWrite = true)
{
    const std::filesystem::path reference = ReferencePath(name);
    if (mayWrite && WritingReferences()) {
        ASSERT_TRUE(WriteGzipFile(reference, EncodePicture(picture))) << reference;
        return;
    }
    std::string bytes, error;
    ASSERT_TRUE(ReadGzipFile(reference, &bytes)) << "no reference " << reference;
    Picture expected;
    ASSERT_TRUE(DecodePicture(bytes, &expected, &error)) << reference << ": " << error;
    const PictureDifference difference = ComparePictures(expected, picture);
    ASSERT_TRUE(difference.sameSize) << "the reference is " << expected.width << " x " << expected.height;
    if (difference.differingShare <= kMostDifferingShare && difference.meanAbsolute <= kMostMeanDifference)
        return;
    const std::filesystem::path actualFile = KeepPicture(keptStem + ".bmp", picture);
    const std::filesystem::path differenceFile = KeepPicture(keptStem + "_difference.bmp", difference.picture);
    ADD_FAILURE() << difference.differingShare * 100 << " % of the pixels differ from " << reference << " (at most "
                  << kMostDifferingShare * 100 << " %), mean difference " << difference.meanAbsolute << " (at most "
                  << kMostMeanDifference << "); the picture is " << actualFile << ", its differences "
                  << differenceFile;
}

}  // namespace testing_support
