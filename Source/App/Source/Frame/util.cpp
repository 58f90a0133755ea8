/*
 * Helpers for file names, file copies, web links, time texts, checksums and small geometry. Copies
 * read their source through the virtual file layer but write the destination as an ordinary file.
 * The functions that open a link or folder check their argument first, then minimise a full-screen
 * window, and only then hand over to the desktop. MakeUniqueFileName and ChecksumText return
 * pointers to static storage that their next call overwrites, so a caller must copy what it wants
 * to keep.
 */
#include "App/Source/Frame/util.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/Source/Frame/osman.h"
#include "App/Source/Render/vidman.h"
#include "Framework/StringUtil.h"
#include "Framework/BlowFishFile.h"
#include "Framework/Fletcher.h"
#include "Framework/Vfs.h"
#include "Platform/System/Desktop.h"
#include "Platform/System/Process.h"

namespace tarn {

namespace {


// The output must not be one of the inputs, because out[0] is written before a[0] and b[0] are
// read for the other components.
void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Sub(const float a[3], const float b[3], float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

} // namespace

const char* FindTextNoCase(const char* text, const char* pattern)
{
    // An empty pattern finds nothing here, unlike strstr, which would match it at the start of the
    // text.
    if (!text || !pattern || !*pattern)
        return nullptr;
    const size_t length = std::strlen(pattern);
    for (const char* p = text; *p; ++p)
        if (strncasecmp(p, pattern, length) == 0)
            return p;
    return nullptr;
}

bool IsEscapeAt(const char* text)
{
    // The tests stop at the first mismatch, so the bytes after the plus sign are read only once
    // the text is known to reach that far.
    return text && text[0] == '+' && text[1] == '~' && HexDigitValue(text[2]) >= 0 && HexDigitValue(text[3]) >= 0;
}

void SanitizeFileName(char* text)
{
    if (!text)
        return;
    for (char* p = text; *p; ++p)
        if (*p == '.' || *p == '/' || *p == '\\')
            *p = '_';
    // Replacing the plus sign is enough to break an escape: "+~2F" becomes "-~2F", which
    // UnescapeFileName copies as it stands. Left alone, it would decode to the slash that the
    // first pass takes out.
    for (char* p = text; *p; ++p)
        if (IsEscapeAt(p))
            *p = '-';
}

// Decodes in one pass and does not scan its own output again, so "+~2B~41" gives "+~41" and not
// "A". When the destination is too small it returns false with the part that fitted, still
// terminated.
bool UnescapeFileName(const char* text, char* destination, size_t size)
{
    if (!text || !destination || size == 0)
        return false;
    destination[0] = '\0';
    size_t length = 0;
    for (const char* p = text; *p;) {
        char c = *p;
        if (IsEscapeAt(p)) {
            // Two hex digits make one byte: "+~41" gives 4 * 16 + 1 = 65, the letter A.
            c = static_cast<char>(HexDigitValue(p[2]) * 16 + HexDigitValue(p[3]));
            p += 4;
            // An escaped zero is dropped, since storing it would end the string early.
            if (c == '\0')
                continue;
        } else {
            ++p;
        }
        // Keeps one byte for the terminator: a size of 4 takes three characters and fails on the
        // fourth.
        if (length + 1 >= size)
            return false;
        destination[length++] = c;
        destination[length] = '\0';
    }
    return true;
}

void FileNameCopy(const char* name, char* buffer)
{
    if (!buffer)
        return;
    // The buffer must hold at least kPathBufferSize bytes; a longer name is cut without notice.
    std::snprintf(buffer, kPathBufferSize, "%s", name ? name : "");
}

bool SiblingPath(const char* path, const char* name, char* destination, size_t size)
{
    if (!path || !name || !destination || size == 0)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = slash > backslash ? slash : backslash;
    // Counts the folder with its separator: for "a/b.txt" the slash is at index 1, so 2 characters
    // are kept and "c.txt" gives "a/c.txt". Without a separator the name is used alone.
    const size_t folder = last ? static_cast<size_t>(last - path + 1) : 0;
    const int written =
        std::snprintf(destination, size, "%.*s%s", static_cast<int>(folder), path, name);
    return written >= 0 && static_cast<size_t>(written) < size;
}

const char* MakeUniqueFileName(const char* folder, const char* prefix, const char* suffix)
{
    static std::string result;
    static int64_t previousTick = -1;
    static int counter = 0;
    for (;;) {
        const int64_t tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
        // Calls within one millisecond differ by the counter, which ends the number in 0, then 1,
        // and so on; a new tick starts again at 0.
        counter = tick == previousTick ? counter + 1 : 0;
        previousTick = tick;
        result.clear();
        if (folder) {
            result = folder;
            if (result.empty() || (result.back() != '/' && result.back() != '\\'))
                result += '/';
        }
        if (prefix)
            result += prefix;
        result += std::to_string(static_cast<int32_t>(tick)) + std::to_string(counter);
        if (suffix)
            result += suffix;
        // A name already taken sends the loop round for another. The file is not created here, so
        // the name is not reserved until the caller makes it.
        if (!VfsFileExists(result.c_str()))
            return result.c_str();
    }
}

bool DeleteFileForced(const char* name)
{
    if (!name)
        return false;
    struct stat info;
    // Failing to read or change the mode is not an error in itself; only the removal decides the
    // result.
    if (::stat(name, &info) == 0)
        ::chmod(name, info.st_mode | S_IWUSR);
    return std::remove(name) == 0;
}

namespace {

// The source is opened first, so a missing source leaves an existing destination untouched. Once
// the destination is open its old content is gone, and a later failure leaves a partial file
// behind.
bool CopyThroughLayer(const char* source, const char* destination, size_t block)
{
    VfsFile* in = VfsOpen(source, "rb");
    if (!in)
        return false;
    std::FILE* out = std::fopen(destination, "wb");
    if (!out) {
        VfsClose(in);
        return false;
    }
    std::string buffer(block, '\0');
    bool ok = true;
    for (;;) {
        const size_t got = VfsRead(buffer.data(), 1, block, in);
        if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got)
            ok = false;
        // A short read ends the copy. A source of exactly two blocks needs a third read, which
        // returns 0; VfsReadFailed then tells an error from the plain end.
        if (got < block || !ok)
            break;
    }
    if (VfsReadFailed(in))
        ok = false;
    VfsClose(in);
    // Closing flushes what is still buffered, so a full disk may show up only here.
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

} // namespace

bool CopyDataFile(const char* source, const char* destination)
{
    return source && destination && CopyThroughLayer(source, destination, 2048);
}

bool CopyFileFromVfs(const char* source, const char* destination, bool keepExisting)
{
    if (!source || !destination)
        return false;
    struct stat info;
    // With keepExisting a destination that is already there also returns false, so the caller
    // cannot tell it from a failed copy.
    if (keepExisting && ::stat(destination, &info) == 0)
        return false;
    return CopyThroughLayer(source, destination, 10240);
}

bool IsWebLink(const char* text)
{
    if (!text)
        return false;
    const char* rest = nullptr;
    if (strncasecmp(text, "http://", 7) == 0)
        rest = text + 7;
    else if (strncasecmp(text, "https://", 8) == 0)
        rest = text + 8;
    if (!rest || !*rest)
        return false;
    // A host of letters, digits, dots and hyphens (and an optional port), then an
    // optional path of printable characters without blanks or quotes.
    const char* p = rest;
    // The cast matters: passing a negative char to isalnum is undefined.
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-')
        ++p;
    if (p == rest || rest[0] == '.' || rest[0] == '-')
        return false;
    if (*p == ':') {
        const char* port = ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        // A colon needs one to five digits after it, so both an empty port and a six-digit one are
        // refused.
        if (p == port || p - port > 5)
            return false;
    }
    // The host must end here or go on to a path, query or fragment; a user name before an "@"
    // therefore fails.
    if (*p && *p != '/' && *p != '?' && *p != '#')
        return false;
    for (; *p; ++p) {
        // Bytes from 0x7F up are refused too, so accented characters must already be
        // percent-encoded.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`')
            return false;
    }
    return true;
}

std::string WebLinkAddress(const char* text)
{
    if (!text)
        return "";
    std::string address = text;
    // Only these two prefixes get a scheme added; another bare host name stays without one and
    // comes back as an empty string.
    if (strncasecmp(text, "www.", 4) == 0 || strncasecmp(text, "www2.", 5) == 0)
        address = "http://" + address;
    return IsWebLink(address.c_str()) ? address : "";
}

bool OpenWebLink(const char* text)
{
    const std::string address = WebLinkAddress(text);
    if (address.empty())
        return false;
    // The address has been accepted by now, so refused text never minimises the game.
    if (!gVidMan.IsWindowed() && gOSMan.GetRenderWindow())
        plat::MinimizeWindow(gOSMan.GetRenderWindow());
    return plat::OpenInBrowser(address);
}

bool OpenUrlIfUrl(const char* text)
{
    if (!IsWebLink(text))
        return false;
    if (!gVidMan.IsWindowed() && gOSMan.GetRenderWindow())
        plat::MinimizeWindow(gOSMan.GetRenderWindow());
    return plat::OpenInBrowser(text);
}

bool OpenFolder(const char* path)
{
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!path || !*path || !std::filesystem::is_directory(path, error))
        return false;
    if (!gVidMan.IsWindowed() && gOSMan.GetRenderWindow())
        plat::MinimizeWindow(gOSMan.GetRenderWindow());
    return plat::OpenWithDesktop(std::filesystem::absolute(path, error).string());
}

void FormatLapTime(char* buffer, size_t size, double seconds)
{
    if (!buffer || size == 0)
        return;
    const double whole = std::trunc(seconds / 60.0);
    // The range test comes before the cast because converting a double that does not fit an int is
    // undefined; NaN fails both comparisons and also gives INT32_MIN. For 83.456 seconds the
    // minutes are 1 and the rest 23.456, printed as "01:23.456".
    const int minutes = (whole >= -2147483648.0 && whole <= 2147483647.0) ? static_cast<int>(whole) : INT32_MIN;
    const float rest = static_cast<float>(std::fmod(seconds, 60.0));
    std::snprintf(buffer, size, "%02d:%06.3f", minutes, rest);
}

namespace {
int64_t Milliseconds(double seconds) { return std::llround(seconds * 1000.0); }
} // namespace

std::string FormatMinutesAndSeconds(double seconds)
{
    // Rounding to whole milliseconds before splitting lets the carry reach the minutes: 59.9996
    // becomes 60000 ms and prints "1:00.000".
    const int64_t ms = Milliseconds(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%06.3f", static_cast<long long>(ms / 60000),
                  static_cast<double>(ms % 60000) / 1000.0);
    return text;
}

std::string FormatHoursMinutesAndSeconds(double seconds)
{
    const int64_t ms = Milliseconds(seconds);
    char text[64];
    // For 3723.5 seconds, 3723500 ms gives 1 hour, 62 % 60 = 2 minutes and 3500 ms, printed as
    // "1:02:03.500".
    std::snprintf(text, sizeof text, "%lld:%02lld:%06.3f", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<double>(ms % 60000) / 1000.0);
    return text;
}

const char* ChecksumText(const void* bytes, size_t length)
{
    static unsigned char copy[512];
    static char text[16];
    // The limit of 511 leaves room in the 512-byte copy for the padding byte. Null bytes are
    // accepted only with length 0.
    if ((!bytes && length) || length > 511)
        return nullptr;
    if (length)
        std::memcpy(copy, bytes, length);
    size_t padded = length;
    // An odd length is padded with one zero, in the copy so that the caller's data stays
    // unchanged: 3 bytes are summed as 4.
    if (padded % 2)
        copy[padded++] = 0;
    std::snprintf(text, sizeof text, "%u", FletcherChecksum::Compute(copy, padded));
    return text;
}

bool ComputeDataFileChecksum(const char* fileName, int cycleParameter, int startWeight, int32_t* sum)
{
    // Every peer of a session computes the same sum with these constants; changing them
    // makes this build's sums incomparable with older ones.
    constexpr int kCycleOffset = 17;
    constexpr int kMinimumCycle = 7;
    constexpr int kDivisor = 3;
    constexpr int kBlockSize = 4096;
    if (!sum)
        return false;
    *sum = 0;
    KovUtility::BlowFishFile file;
    if (!fileName || !file.OpenRead(fileName))
        return false;
    // Keeps the cycle between 7 and 255: parameter 0 gives 17, while 240 gives 257 & 0xFF = 1,
    // which is raised to 7. It is also the divisor below, so it must not be 0.
    const int cycle = std::max((cycleParameter + kCycleOffset) & 0xFF, kMinimumCycle);
    int weight = startWeight & 0xFF;
    uint32_t total = 0;
    unsigned char block[kBlockSize];
    for (;;) {
        const int got = file.Read(block, kBlockSize);
        for (int i = 0; i < got; ++i) {
            // Bytes count as signed, so 0xFF adds minus the weight; the unsigned arithmetic lets
            // the total wrap at 32 bits without undefined overflow.
            total += static_cast<uint32_t>(weight) * static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(block[i])));
            if (++weight > cycle)
                weight -= cycle;
        }
        // The weight jumps after every read: with cycle 17 and weight 5 it becomes (5 + 5) % 17 =
        // 10. The sum thus depends on where the blocks end, which makes kBlockSize part of the
        // result.
        weight = (cycle / kDivisor + weight) % cycle;
        if (got <= 0)
            break;
    }
    file.Close();
    *sum = static_cast<int32_t>(total);
    return true;
}

void AlignRect(float x, float y, float width, float height, int anchor, float* left, float* top)
{
    static const float kX[9] = {0, 1, 0.5f, 0, 1, 0.5f, 0, 1, 0.5f};
    static const float kY[9] = {0, 0, 0, 1, 1, 1, 0.5f, 0.5f, 0.5f};
    // A bad anchor leaves both outputs as they were, so callers should set them beforehand. With x
    // 100, width 40 and anchor 8, left becomes 100 - 40 * 0.5 = 80.
    if (anchor < 0 || anchor > 8 || !left || !top)
        return;
    *left = x - width * kX[anchor];
    *top = y - height * kY[anchor];
}

// Möller-Trumbore test with the two edges swapped, so u is the weight of c and v that of b: the
// hit is a + u(c - a) + v(b - a). With a at the origin, b (1,0,0), c (0,1,0) and a ray from
// (0.25,0.5,-2) along (0,0,1), t is 2, u 0.5 and v 0.25. The sign of t is not tested, so a hit
// behind the origin also returns true. On false the outputs are not written.
bool RayTriangleIntersect(const float origin[3], const float direction[3], const float a[3], const float b[3],
                          const float c[3], float* t, float* u, float* v, bool oneSided)
{
    float e1[3], e2[3], p[3], tv[3], q[3];
    Sub(b, a, e1);
    Sub(c, a, e2);
    Cross(direction, e1, p);
    const float det = Dot(e2, p);
    Sub(origin, a, tv);
    Cross(tv, e2, q);
    float uu, vv;
    if (oneSided) {
        // The determinant equals direction · (e1 × e2), so one-sided hits need a ray running along
        // that normal, not against it. The bounds are compared with det itself, which saves
        // dividing until a hit is certain.
        if (det < 1e-6f)
            return false;
        uu = Dot(tv, p);
        if (uu < 0.0f || uu > det)
            return false;
        vv = Dot(direction, q);
        if (vv < 0.0f || uu + vv > det)
            return false;
        *t = Dot(e1, q) / det;
        *u = uu / det;
        *v = vv / det;
        return true;
    }
    // Near zero the ray is almost parallel to the plane, or the triangle almost flat. Either sign
    // passes otherwise, and dividing by the signed det makes the same bounds work for both faces.
    if (std::fabs(det) < 1e-6f)
        return false;
    uu = Dot(tv, p) / det;
    if (uu < 0.0f || uu > 1.0f)
        return false;
    vv = Dot(direction, q) / det;
    if (vv < 0.0f || uu + vv > 1.0f)
        return false;
    *t = Dot(e1, q) / det;
    *u = uu;
    *v = vv;
    return true;
}

} // namespace tarn
