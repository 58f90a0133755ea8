#pragma once
// The news page of the menus: a small text page with a few markup lines, fetched over
// HTTP by a worker thread together with the pictures it names, and drawn as a column of
// texts, headers, pictures and links; a click at the height of a link opens it in the
// browser. Everything on the page comes from a server, so nothing in it becomes a path,
// a program or an unbounded allocation, and nothing is fetched before the player opens
// the page: a few pictures, of a bounded size together, into a folder of the user
// folder that every start empties.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "App/Source/Menu/O_MultiLineButton.h"
#include "Framework/DictString.h"
#include "Framework/PtrList.h"
#include "Framework/Thread.h"

namespace tarn {

// The address of the page; set from the settings at start.
constexpr const char* kDefaultWebPageAddress = "http://127.0.0.1/Vorante/InGameWeb.txt";
void SetWebPageAddress(const std::string& address);
const std::string& GetWebPageAddress();

// Reads the online services' settings of the user's registry file (the master, message
// and competition servers, the web page and the browser) and hands them to their users.
// A value that is missing or empty keeps its default.
void ReadOnlineServiceSettings();

class Options_Web : public Options_Animation_Gizmo, public Thread {
public:
    enum LoadState : int32_t { kNothing = 0, kLoading = 1, kLoaded = 2 };
    static constexpr const char* kPageHeader = "<TARNINGAMEWEB>";
    static constexpr size_t kPageHeaderLength = 15;
    // A server cannot make the program keep more than this of a page or a picture.
    static constexpr size_t kMaxPageBytes = size_t{1} << 20;
    static constexpr size_t kMaxPictureBytes = size_t{16} << 20;
    // Only the page's first pictures are fetched, and only while all fetched so far
    // stay within the total: a news page shows a few.
    static constexpr int kMaxPictures = 16;
    static constexpr size_t kMaxPictureTotalBytes = size_t{32} << 20;
    // Lines from here down are off the menu's screen.
    static constexpr int32_t kScreenBottom = 768;
    // The longest wait of a drawing for the worker.
    static constexpr float kDrawWait = 0.01f;

    struct LinkRecord {
        std::string target;
        int32_t top = 0;
        int32_t bottom = 0;
    };

    Options_Web();
    ~Options_Web() override;

    // The page is fetched when the player opens it (the menus lay every page out at
    // start, so Init fetches nothing), and a fetch still running stops when the player
    // leaves.
    void OnPageEnter() override;
    void OnPageLeave() override;
    void DrawContent(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    int OnPress() override;
    int OnRelease() override;

    // The page's lines, without the header lines; false (and no line) for bytes that do
    // not begin with the header.
    static bool SplitPage(const uint8_t* bytes, size_t size, PtrList<DictString>& lines);
    // The kind of a line once normalised as the markup is.
    enum class LineKind { kText, kImage, kHeader, kHeader2, kUrl };
    static LineKind KindOf(const char* text);
    // A line normalised as markup lines are: trimmed, upper case outside quotes, without
    // a "//" comment.
    static std::string Normalise(const char* text);
    // False for a picture name that would leave the page's folder or is not plain text:
    // one with "/", "\", "..", or a control byte, and the empty name.
    static bool IsSafePictureName(const std::string& name);
    // The page address up to and including its last "/" or "\".
    static std::string WebFolder(const std::string& address);
    // The private folder the pictures are written into ("NewsPictures" of the user's
    // save folder, readable by this user only), made on first use; empty when it cannot
    // be made.
    static std::string GetPictureFolder();
    // Program start: removes the pictures a program stopped while it showed the news
    // left in the folder (regular files only). Call it holding the user folder's
    // instance lock. The number of files removed.
    static int RemoveLeftoverPictures();

    int32_t GetLoadState() const { return loadState; }
    void SetPageAddress(const std::string& address) { pageAddress = address; }
    const std::string& GetPageAddress() const { return pageAddress; }
    // Read only while no load runs.
    int GetLineCount() const { return lines.GetCount(); }
    const char* GetLine(int n) const { return n >= 0 && n < lines.GetCount() ? lines.GetAt(n)->GetText() : nullptr; }
    const std::vector<LinkRecord>& GetLinks() const { return links; }
    // What the last drawing drew: each text line or picture with its top (the picture's
    // path for a picture).
    struct DrawnLine {
        std::string text;
        int32_t y = 0;
        std::string font;
    };
    const std::vector<DrawnLine>& GetDrawn() const { return drawn; }
    // The files the loads of this gizmo wrote.
    const std::vector<std::string>& GetWrittenPictures() const { return writtenPictures; }

protected:
    uint32_t Run() override;

private:
    // The bytes of one address, bounded; empty on any failure or a stop.
    bool Download(const std::string& address, size_t maxBytes, std::vector<uint8_t>& bytes);
    // Writes a picture under a new name in the private folder; its path, or "".
    std::string KeepPicture(const std::vector<uint8_t>& bytes);
    void FinishLoad();
    // Stops a running load and waits for its worker to end.
    void StopLoad();
    void ForgetPictures();
    const char* Font(int slot) const;

    PtrList<DictString> lines;
    int32_t loadState = kNothing;
    std::vector<LinkRecord> links;
    std::set<std::string> loadedSurfaces;
    std::atomic<bool> stop{false};
    std::string pageAddress;
    // Where this load keeps its pictures; set before the worker starts.
    std::string pictureFolder;
    std::vector<std::string> writtenPictures;
    std::vector<DrawnLine> drawn;
};

} // namespace tarn
