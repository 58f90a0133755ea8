// The news page: its worker, its page format, its drawing and its links.
#include "App/Source/Menu/webpage.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Source/Frame/config.h"
#include "App/Source/Frame/util.h"
#include "App/Source/Menu/menudraw.h"
#include "App/Source/Menu/motdboxes.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Render/vidman.h"
#include "Framework/LineParser.h"
#include "Framework/Trace.h"
#include "Net/OnlineSettings.h"
#include "NetCommon/Competitions.h"
#include "NetCommon/MasterServerConnection.h"
#include "Platform/Graphics/ImageFiles.h"
#include "Platform/Http/Http.h"
#include "Platform/System/Desktop.h"

namespace tarn {

namespace {

// The static inside the function is built on first use, so a caller that runs before this file's
// other globals exist still finds a valid string. SetWebPageAddress replaces it, and each
// Options_Web copies it in its constructor, so a later change does not reach a gizmo that already
// exists.
std::string& WebPageAddress()
{
    static std::string address = kDefaultWebPageAddress;
    return address;
}

constexpr const char* kPictureFolderName = "NewsPictures";
constexpr int kSaveUserPath = 0;

// The pictures' folder, made readable by this user only on the first load and removed at
// exit once the gizmos have taken their files away. It lies in the user folder, which one
// program holds at a time, so that a start can empty it of what a killed one left.
struct PictureFolder {
    // Guards path and counter: GetPictureFolder writes the path, and a loading worker takes
    // numbers in KeepPicture.
    std::mutex mutex;
    std::string path;
    // The last number given to a picture file. It starts at 0 in every run and is shared by all
    // gizmos, so two of them never draw the same number.
    uint64_t counter = 0;
    ~PictureFolder()
    {
        // The path is set only once GetPictureFolder has succeeded, so a run that never opened the
        // page removes nothing. rmdir takes only an empty folder; with a file still inside it the
        // folder stays.
        if (!path.empty())
            ::rmdir(path.c_str());
    }
};
PictureFolder& Pictures()
{
    static PictureFolder folder;
    return folder;
}

// The extension the menu's image loader knows the decoded format by.
const char* ExtensionOf(plat::gfx::ImageFileFormat format)
{
    // Bitmaps, and any value not listed here, leave the switch and end as ".bmp".
    switch (format) {
    case plat::gfx::kImageFileTga: return ".tga";
    case plat::gfx::kImageFileDds: return ".dds";
    case plat::gfx::kImageFileJpeg: return ".jpg";
    case plat::gfx::kImageFileBmp: break;
    }
    return ".bmp";
}

// One write may take only part of the bytes, so the loop carries on from where the last one ended:
// of 10 bytes with 6 written, the next call offers the remaining 4. An interrupted call is
// repeated. A result of zero counts as a failure, or the loop could spin for ever.
bool WriteAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

void SetWebPageAddress(const std::string& address) { WebPageAddress() = address; }
const std::string& GetWebPageAddress() { return WebPageAddress(); }

// Run this before the menus build their Options_Web gizmos, because their constructor copies the
// page address. The one string serves every setting in turn; each value is used only after its own
// read has succeeded, so a leftover from the setting before is not handed on.
void ReadOnlineServiceSettings()
{
    std::string value;
    if (ReadOnlineSetting("MasterServer", value) && !value.empty())
        MasterServerConnection::SetMasterServerHost(value);
    if (ReadOnlineSetting("MessageServer", value) && !value.empty())
        SetMessageServerHost(value);
    // An address without a colon gets the default port appended; one with a colon is passed on as
    // it stands.
    if (ReadOnlineSetting("CompetitionServer", value) && !value.empty())
        SetCompetitionServerAddress(value.find(':') == std::string::npos
                                        ? value + ":" + std::to_string(kCompetitionServerPort)
                                        : value);
    if (ReadOnlineSetting("WebPage", value) && !value.empty())
        SetWebPageAddress(value);
    if (ReadOnlineSetting("WebBrowser", value) && !value.empty())
        plat::SetWebBrowser(value);
}

// ---------------------------------------------------------------------------------------
// The page format
// ---------------------------------------------------------------------------------------

std::string Options_Web::Normalise(const char* text)
{
    ::LineParser parser;
    parser.SetLine(text ? text : "");
    parser.ClassifyLine();
    return parser.GetLine();
}

Options_Web::LineKind Options_Web::KindOf(const char* text)
{
    // The comparison ignores case and works on the normalised line, so blanks around the markup do
    // not matter. The image and header marks must be the whole line, while "<URL>" needs only to
    // begin it. Anything else is text, an empty or null line included.
    const std::string normal = Normalise(text);
    if (strcasecmp(normal.c_str(), "<IMAGE>") == 0)
        return LineKind::kImage;
    if (strcasecmp(normal.c_str(), "<HEADER>") == 0)
        return LineKind::kHeader;
    if (strcasecmp(normal.c_str(), "<HEADER2>") == 0)
        return LineKind::kHeader2;
    if (strncasecmp(normal.c_str(), "<URL>", 5) == 0)
        return LineKind::kUrl;
    return LineKind::kText;
}

bool Options_Web::SplitPage(const uint8_t* bytes, size_t size, PtrList<DictString>& out)
{
    // The size is tested first, so the comparison cannot read past the end of a short buffer.
    if (!bytes || size < kPageHeaderLength ||
        strncasecmp(reinterpret_cast<const char*>(bytes), kPageHeader, kPageHeaderLength) != 0)
        return false;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && bytes[end] != '\n')
            ++end;
        std::string line;
        line.reserve(end - at);
        // Carriage returns are dropped, so "A\r\nB" gives "A" and "B". A zero byte becomes a
        // blank, because the line is handed on as a C string and would otherwise be cut there.
        for (size_t i = at; i < end; ++i)
            if (bytes[i] != '\r')
                line.push_back(bytes[i] ? static_cast<char>(bytes[i]) : ' ');
        // Steps over the newline. At the last line without one this gives size + 1, which ends the
        // loop as well; a page that ends in a newline gets no extra empty line.
        at = end + 1;
        // Every line that begins with the header is left out, not just the first.
        if (strncasecmp(line.c_str(), kPageHeader, kPageHeaderLength) == 0)
            continue;
        auto* entry = new DictString();
        entry->SetPlainText(line.c_str());
        out.PushBack(entry, true);
    }
    return true;
}

bool Options_Web::IsSafePictureName(const std::string& name)
{
    // Two dots in a row are refused anywhere in the name, so "a..b.jpg" fails too.
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // The unsigned type matters: as signed chars, bytes from 0x80 up would be negative, fall below
    // the blank and be refused.
    for (unsigned char c : name)
        if (c < ' ' || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

std::string Options_Web::WebFolder(const std::string& address)
{
    // "a/b/page.txt" gives "a/b/". Without a separator the result is empty, and Run then asks for
    // the picture's bare name.
    const size_t slash = address.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : address.substr(0, slash + 1);
}

namespace {
std::string PictureFolderPath() { return gConfig.GetUserPath(kSaveUserPath) + kPictureFolderName; }
} // namespace

std::string Options_Web::GetPictureFolder()
{
    const std::string path = PictureFolderPath();
    PictureFolder& folder = Pictures();
    std::lock_guard<std::mutex> lock(folder.mutex);
    struct stat info {};
    // A folder that already exists is fine here; the checks below then make sure it is a real
    // directory and narrow its rights, which mkdir does not do for an existing one.
    const bool made = ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
    // Never a link to somewhere else, and never readable by others.
    if (!made || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::chmod(path.c_str(), 0700) != 0) {
        TRACE(1, "Web page: cannot make the folder %s for the pictures: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    folder.path = path;
    return path;
}

// Entries are examined and removed relative to the open directory, without following links. "."
// and "..", subfolders and links are not regular files and are passed over. A folder that does not
// exist yet counts as zero files.
int Options_Web::RemoveLeftoverPictures()
{
    const std::string folder = PictureFolderPath();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        TRACE(2, "Web page: removed %d pictures left in %s by a program stopped while it showed the news", removed,
              folder.c_str());
    return removed;
}

// ---------------------------------------------------------------------------------------
// Options_Web
// ---------------------------------------------------------------------------------------

Options_Web::Options_Web() : pageAddress(GetWebPageAddress()) {}

Options_Web::~Options_Web()
{
    // The worker uses this object's members, so it has to end before any of them is cleared or
    // destroyed.
    StopLoad();
    lines.Clear();
    loadState = kNothing;
    ForgetPictures();
}

// Call it only when no worker runs, since Run appends to writtenPictures. The surfaces are
// unloaded first, then the files they came from are deleted.
void Options_Web::ForgetPictures()
{
    if (screens)
        for (const std::string& name : loadedSurfaces)
            screens->UnloadSurface(name.c_str());
    loadedSurfaces.clear();
    for (const std::string& path : writtenPictures)
        ::unlink(path.c_str());
    writtenPictures.clear();
}

void Options_Web::StopLoad()
{
    // The stop reaches the transfer at its next progress call, so the wait is short.
    while (IsRunning()) {
        // Each pass waits at most kDrawWait; the loop repeats until the thread has really ended.
        stop.store(true);
        Join(kDrawWait);
    }
    // Lowered only after the worker is gone. Left raised, it would stop the next load at once.
    stop.store(false);
}

void Options_Web::OnPageEnter()
{
    Options_Animation_Gizmo::OnPageEnter();
    // A load that the last leave stopped ends first: each opening fetches the page anew,
    // and that load replaces the page of the last one.
    StopLoad();
    // From here to Start no worker runs, which is what allows the lines and the picture lists to
    // be emptied without a lock.
    lines.Clear();
    links.clear();
    ForgetPictures();
    // Made here, so that the worker only reads where it is.
    pictureFolder = GetPictureFolder();
    // Set before the start, because FinishLoad settles the outcome only from kLoading.
    loadState = kLoading;
    if (!Start("LoadingThread", Thread::kNormal, 0))
        loadState = kNothing;
}

// Leaving only raises the flag and does not wait; the next OnPageEnter or the destructor waits for
// the thread.
void Options_Web::OnPageLeave()
{
    Options_Animation_Gizmo::OnPageLeave();
    // Nothing is fetched for a page nobody looks at; what came so far stays until the
    // next opening.
    if (IsRunning())
        stop.store(true);
}

bool Options_Web::Download(const std::string& address, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    plat::HttpFetchOptions options;
    // The transfer watches the member itself, so a stop raised by the menu thread reaches a
    // download already under way.
    options.stop = &stop;
    options.maxBytes = maxBytes;
    std::string error;
    if (plat::HttpFetch(address, options, &bytes, &error))
        return true;
    // A stopped transfer also counts as failed, but it was asked for and is not worth a trace.
    if (!stop.load())
        TRACE(1, "Web page: %s not fetched: %s", address.c_str(), error.c_str());
    return false;
}

// The bytes must be recognised as an image before anything is written. The file's name comes from
// the counter and its extension from the detected format, so nothing of the name on the page
// enters the path.
std::string Options_Web::KeepPicture(const std::vector<uint8_t>& bytes)
{
    plat::gfx::ImageInfo info;
    if (!plat::gfx::GetImageInfo(bytes.data(), bytes.size(), 0, &info, nullptr))
        return {};
    const std::string& folder = pictureFolder;
    if (folder.empty())
        return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t number;
        {
            std::lock_guard<std::mutex> lock(Pictures().mutex);
            number = ++Pictures().counter;
        }
        const std::string path = folder + "/picture" + std::to_string(number) + ExtensionOf(info.fileFormat);
        // O_EXCL makes the call fail if the name is already taken, so an existing file is never
        // overwritten; the loop then tries the next number, up to 100 times. Any other error gives
        // up at once.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written = WriteAll(fd, bytes.data(), bytes.size());
        // The close comes first in the condition so that the descriptor is closed even after a
        // failed write. A close can itself report a write error, and in either case the partial
        // file is removed.
        if (::close(fd) != 0 || !written) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    }
    return {};
}

// The return value carries no result. A failed download or a page without the header leaves lines
// empty, which FinishLoad reads as kNothing.
uint32_t Options_Web::Run()
{
    std::vector<uint8_t> bytes;
    if (!Download(pageAddress, kMaxPageBytes, bytes))
        return 0;
    PtrList<DictString> page;
    if (!SplitPage(bytes.data(), bytes.size(), page))
        return 0;
    // Frees the page's bytes, up to 1 MiB, before the pictures are fetched.
    bytes = {};
    const std::string folder = WebFolder(pageAddress);
    int fetched = 0;
    size_t fetchedBytes = 0;
    bool limitTraced = false;
    for (int i = 0; i < page.GetCount() && !stop.load(); ++i) {
        // The picture's name is on the line after the mark, so a mark on the last line has none
        // and is passed over.
        if (KindOf(page.GetAt(i)->GetText()) != LineKind::kImage || i + 1 >= page.GetCount())
            continue;
        // Advancing i consumes the name line, so it is not examined as markup itself.
        DictString* nameLine = page.GetAt(++i);
        const std::string name = Normalise(nameLine->GetText());
        // The test of the total also keeps the subtraction below from wrapping around, as both
        // sizes are unsigned.
        if (!IsSafePictureName(name) || fetched == kMaxPictures || fetchedBytes >= kMaxPictureTotalBytes) {
            if (IsSafePictureName(name) && !limitTraced) {
                TRACE(1, "Web page: %s names more pictures than are fetched (%d, %zu bytes together)",
                      pageAddress.c_str(), kMaxPictures, kMaxPictureTotalBytes);
                limitTraced = true;
            }
            // DrawContent loads no surface for an empty name line.
            nameLine->SetPlainText("");
            continue;
        }
        // Counted before the download, so failed attempts use up the limit of 16 as well.
        ++fetched;
        std::vector<uint8_t> picture;
        // A picture larger than what the total leaves is given up as one over its own
        // limit is; a smaller one after it may still fit.
        if (!Download(folder + name, std::min(kMaxPictureBytes, kMaxPictureTotalBytes - fetchedBytes), picture))
            continue;
        // Counts what was transferred, even if KeepPicture then refuses it.
        fetchedBytes += picture.size();
        const std::string path = KeepPicture(picture);
        if (path.empty())
            continue;
        // ForgetPictures deletes the files listed here.
        writtenPictures.push_back(path);
        nameLine->SetPlainText(path.c_str());
    }
    // Handed over whole: the drawing reads the lines only once the worker is joined.
    while (page.GetCount() > 0) {
        DictString* line = page.GetAt(0);
        // The entry must survive its removal, because the same pointer goes into lines next.
        page.Remove(line, false);
        lines.PushBack(line, true);
    }
    return 0;
}

// Runs at the start of every drawing. It gives a running worker at most kDrawWait to end and
// judges the load only once the thread has ended, so lines is not read while Run may still fill
// it.
void Options_Web::FinishLoad()
{
    if (IsRunning()) {
        loadState = kLoading;
        Join(kDrawWait);
    }
    if (loadState == kLoading && !IsRunning())
        loadState = lines.GetCount() > 0 ? kLoaded : kNothing;
}

// Slot 1 is for plain text, 2 for headers, 3 for second headers and links, 4 for a link under the
// cursor. An empty name becomes null, so that callers can skip selecting a font.
const char* Options_Web::Font(int slot) const
{
    const char* name = nullptr;
    switch (slot) {
    case 1: name = GetFont1Name(); break;
    case 2: name = GetFont2Name(); break;
    case 3: name = GetFont3Name(); break;
    default: name = GetFont4Name(); break;
    }
    return name && *name ? name : nullptr;
}

void Options_Web::DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight)
{
    boundTop = top;
    boundBottom = bottom;
    FinishLoad();
    drawn.clear();
    if (!screens || loadState == kNothing)
        return;
    if (loadState == kLoading) {
        static const char* const kDots[] = {".", " .", "  ."};
        // Six steps a second: at a clock of 1.3 the product is 7.8, the step 7, and 7 % 3 picks
        // the second entry. The added 3 keeps the index in range for a negative step, where %
        // gives a negative remainder.
        const auto step = static_cast<int64_t>(std::floor(gVidMan.GetRunningClock() * 6.0));
        const char* dots = kDots[((step % 3) + 3) % 3];
        const char* font = Font(1);
        if (font)
            screens->SelectFont(font);
        float w = 0.0f, h = 0.0f;
        screens->MeasureText(font, dots, &w, &h);
        screens->DrawTextInBox(dots, static_cast<float>(top), static_cast<float>(top) + h, static_cast<float>(left));
        drawn.push_back({dots, top, font ? font : ""});
        return;
    }

    // Rebuilt by each drawing of a loaded page, so OnPress tests against the positions last shown.
    links.clear();
    int32_t cursorX = 0, cursorY = 0;
    screens->GetCursorPosition(&cursorX, &cursorY);
    int32_t y = top;
    const int32_t x = left;
    // The font carries over from line to line: a header or link mark sets it, and the next text
    // line uses it and puts it back to the plain one.
    const char* font = Font(1);
    // Once a line has met the bottom, nothing after it is drawn, shorter lines neither.
    bool full = false;
    for (int i = 0; i < lines.GetCount(); ++i) {
        const char* text = lines.GetAt(i)->GetText();
        float w = 0.0f, h = 0.0f;
        screens->MeasureText(font, text, &w, &h);
        boundLeft = std::min(boundLeft, x);
        boundRight = std::max(boundRight, x + static_cast<int32_t>(w));
        // It goes on rather than leaving the loop, so that the lines below still widen the left
        // and right bounds.
        if (y >= kScreenBottom)
            continue;
        const auto height = static_cast<int32_t>(h);
        switch (KindOf(text)) {
        case LineKind::kImage: {
            if (i + 1 >= lines.GetCount())
                break;
            const char* path = lines.GetAt(++i)->GetText();
            MenuSurface* surface = *path ? screens->LoadSurface(path, false, true, false) : nullptr;
            if (!surface)
                break;
            // Remembered for ForgetPictures. Being a set, it holds one entry per surface although
            // every drawing adds it again.
            loadedSurfaces.insert(surface->name.CStr());
            const int32_t visible = std::min(surface->height, bottom - y);
            if (!full && top < y && y < bottom && y + visible < bottom) {
                DrawImage(surface, 0, 0, MenuDraw::GetTarget(), x, y, surface->width, visible);
                drawn.push_back({path, y, ""});
            }
            y += visible;
            break;
        }
        case LineKind::kHeader: font = Font(2); break;
        case LineKind::kHeader2: font = Font(3); break;
        case LineKind::kUrl: {
            if (i + 1 >= lines.GetCount())
                break;
            // The target line is not drawn; the label is the text line that follows. The link's
            // height is that of its mark, measured in the font in force before it: at y 100 and a
            // height of 20, it covers 100 to 119.
            links.push_back({lines.GetAt(++i)->GetText(), y, y + height});
            const bool over = cursorY >= y && cursorY < y + height && cursorX >= left && cursorX < right;
            font = Font(over ? 4 : 3);
            break;
        }
        case LineKind::kText:
            // The lower edge must stay strictly above the bottom: with bottom at 700 and a height
            // of 20, a line at 679 is drawn and one at 680 is not.
            if (!full && y >= top && y + height < bottom) {
                if (font)
                    screens->SelectFont(font);
                screens->DrawTextInBox(text, static_cast<float>(y), static_cast<float>(y + height),
                                       static_cast<float>(x));
                drawn.push_back({text, y, font ? font : ""});
                y += height;
            } else {
                full = true;
            }
            font = Font(1);
            break;
        }
    }
}

int Options_Web::OnPress()
{
    if (!screens)
        return 0;
    int32_t cursorX = 0, cursorY = 0;
    screens->GetCursorPosition(&cursorX, &cursorY);
    // Only the height is tested, not the horizontal position. The lower end is exclusive, so a
    // press on the border of two adjoining links belongs to the lower one, and the first match
    // ends the search.
    for (const LinkRecord& link : links)
        if (cursorY >= link.top && cursorY < link.bottom) {
            OpenWebLink(link.target.c_str());
            break;
        }
    return 0;
}

int Options_Web::OnRelease() { return 0; }

} // namespace tarn
