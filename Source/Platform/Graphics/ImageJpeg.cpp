// JPEG pictures through libjpeg-turbo, decoded straight into X8R8G8B8 (its blue, green,
// red, pad order is our little-endian layout). The library reports a fatal error by
// calling a function that must not return, so ours jumps back out of the decode and the
// file fails instead of ending the process. Only plain data lives in the frames the jump
// crosses. Warnings about damaged data are not errors: the picture shows what could be
// decoded, as a viewer would.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "Platform/Graphics/ImageInternal.h"

namespace plat::gfx::image {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

void OnFatal(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    manager->base.format_message(cinfo, manager->message);
    std::longjmp(manager->escape, 1);
}
void OnMessage(j_common_ptr, int) {}
void OnOutput(j_common_ptr) {}

// Reads the header and, when out is given, the pixels into it. The caller has set
// out's size from a first pass through the header, so nothing is allocated here.
bool Run(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, ImageLevel* out, std::string* error)
{
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = OnFatal;
    manager.base.emit_message = OnMessage;
    manager.base.output_message = OnOutput;
    manager.message[0] = 0;
    if (setjmp(manager.escape)) {
        jpeg_destroy_decompress(&cinfo);
        return Fail(error, std::string("JPEG: ") + manager.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!CheckDimensions(cinfo.image_width, cinfo.image_height, maxDimension, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    info->width = static_cast<int32_t>(cinfo.image_width);
    info->height = static_cast<int32_t>(cinfo.image_height);
    info->format = kFormatX8R8G8B8;
    info->fileFormat = kImageFileJpeg;
    if (out) {
        cinfo.out_color_space = JCS_EXT_BGRX;
        jpeg_start_decompress(&cinfo);
        if (cinfo.output_width != static_cast<JDIMENSION>(out->width) ||
            cinfo.output_height != static_cast<JDIMENSION>(out->height) || cinfo.output_components != 4) {
            jpeg_destroy_decompress(&cinfo);
            return Fail(error, "JPEG output does not match its header");
        }
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out->bits.data() + size_t(cinfo.output_scanline) * out->pitch;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

bool IsJpeg(const uint8_t* data, size_t size) { return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF; }

bool JpegInfo(const uint8_t* data, size_t size, int32_t maxDimension, ImageInfo* info, std::string* error)
{
    return Run(data, size, maxDimension, info, nullptr, error);
}

bool JpegDecode(const uint8_t* data, size_t size, int32_t maxDimension, DecodedImage* image, std::string* error)
{
    if (!Run(data, size, maxDimension, &image->info, nullptr, error))
        return false;
    image->levels.resize(1);
    AllocateLevel(&image->levels[0], kFormatX8R8G8B8, image->info.width, image->info.height);
    if (!Run(data, size, maxDimension, &image->info, &image->levels[0], error))
        return false;
    // The pad byte is whatever the library left there; the picture is opaque.
    for (size_t i = 3; i < image->levels[0].bits.size(); i += 4)
        image->levels[0].bits[i] = 0xFF;
    return true;
}

} // namespace plat::gfx::image
