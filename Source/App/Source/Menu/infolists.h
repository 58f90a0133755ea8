#pragma once
// The lists of prose: the description of a game database, a championship or a lesson with
// its small line markup of logos, headers and live values; the driving-school book and its
// index; each page's help; and the lesson, track and vehicle lists that feed them.
#include <cstdint>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"

namespace tarn {

// "1st", "22nd", "13th": the number with its translated suffix.
std::string FormatOrdinal(int number);

// A text file's lines as the lists keep them: each cut at its first carriage return and
// at maxLength characters, an empty line kept as "!". False (and no lines) when the file
// does not open.
bool LoadTextLines(const char* fileName, size_t maxLength, std::vector<std::string>* lines);
// The same for text in memory (size bytes, not necessarily terminated).
void SplitTextLines(const char* text, size_t size, size_t maxLength, std::vector<std::string>* lines);

class Options_SelBoxInfo : public Options_ScrollingSelect {
public:
    static constexpr size_t kMaxLine = 2047;
    explicit Options_SelBoxInfo(int32_t kind);

    void Init() override;
    void OnPageEnter() override;
    void Update() override;
    void OnRowAdded(const char*) override { ++rowsAdded; }
    void GetLogoArchive(char* buffer, int size) override;
    // The file this list shows now: "" when its source is not there.
    virtual void GetTextFileName(char* buffer, int size);

    // Reads the file; false when it does not open (no lines then).
    bool Load(const char* fileName);
    // The kept lines as rows, with the markup's tags handled.
    void Render();
    const std::vector<std::string>& GetLines() const { return lines; }
    void SetLines(std::vector<std::string> text) { lines = std::move(text); }

protected:
    int32_t kind;
    std::vector<std::string> lines;
    int32_t rowsAdded = 0;
    std::string loadedName;
};

// The driving-school book: the page the index chose.
class Options_SelBoxBook : public Options_SelBoxInfo {
public:
    Options_SelBoxBook() : Options_SelBoxInfo(75) {}
    void GetTextFileName(char* buffer, int size) override;
    void SetPageName(const char* name) { pageName = name ? name : ""; }
    const std::string& GetPageName() const { return pageName; }

private:
    std::string pageName;
};

// The book's chapters: one row per page file of the chosen folder.
class Options_SelBoxBookIndex : public Options_ScrollingSelect {
public:
    Options_SelBoxBookIndex();
    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* name) override;
    void SetFolder(const char* text) { folder = text ? text : ""; }
    const std::string& GetFolder() const { return folder; }
    // "01_Braking.txt" is listed as "Braking".
    static std::string ChapterTitle(const char* fileName);

private:
    std::string folder;
};

// The help of the current page from the help file's section of its name.
class Options_SelBoxHelp : public Options_ScrollingSelect {
public:
    static constexpr size_t kMaxLine = 255;
    void Init() override;
    void OnPageEnter() override;
    void OnRowAdded(const char*) override { ++rowsAdded; }
    bool Load(const char* fileName);
    // The section of the page (null: the main page's), "[GENERAL]" without one, and
    // "No Help available" when neither adds a row.
    void Render(const char* pageName);
    void SetLines(std::vector<std::string> text) { lines = std::move(text); }

private:
    // The rows of one section; the count added.
    int RenderSection(const std::string& header);
    std::vector<std::string> lines;
    int32_t rowsAdded = 0;
};

// Sends the player to the news page on the web ("WHATSNEWURL" of "Config.ini"; empty, the
// default, opens nothing) and the menus back to the main menu.
class Options_SelBoxWhatsNew : public Options_ScrollingSelect {
public:
    void Init() override;
    void OnPageEnter() override;
    void OnRowAdded(const char*) override { ++rowsAdded; }

private:
    std::vector<std::string> lines;
    int32_t rowsAdded = 0;
};

// The driving school's theory files; the chosen one sets the lesson filter and counts.
class Options_DrivingSchoolTheoryList : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* name) override;
    int32_t GetGoldCount() const { return goldCount; }
    int32_t GetPassCount() const { return passCount; }
    int32_t GetLessonFileCount() const { return lessonFileCount; }
    const char* GetLessonFilter() const { return lessonFilter; }
    // The filter and the counts of the lessons it names.
    void SetLessonFilter(const char* filter);
    // Counts the medals of the filter's lessons again, after a lesson has been awarded.
    void Refresh();

private:
    int32_t goldCount = 0;
    int32_t passCount = 0;
    int32_t lessonFileCount = 0;
    char lessonFilter[8] = {};
};

// The lessons of the theory list's filter.
class Options_DrivingSchoolList : public Options_ScrollingSelect {
public:
    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* name) override;
    bool GetSelectionResult() const { return selectionResult != 0; }
    // The chosen lesson's file lets it be watched only when it does not say otherwise.
    bool IsObserveDisabled() const { return observeDisabled; }

private:
    uint8_t selectionResult = 0;
    bool observeDisabled = false;
};

// The tracks of the events, by venue name.
class Options_SelBoxTrack : public Options_ScrollingSelect {
public:
    Options_SelBoxTrack();
    void OnPageEnter() override;
    void OnRowSelected(const char* text, const char* layout, const char* font, const char* name) override;

private:
    void SelectCurrentVenue();
};

// The classes of the cars the game database offers, two a row, scrolling by itself.
class Options_ScrollboxFilteredVehicles : public Options_ScrollingSelect {
public:
    static constexpr float kScrollPause = 2.0f;
    void Init() override;
    void Update() override;
    // Rows of the classes in order, each class once, two a row.
    void FillClasses(const std::vector<std::string>& classes);

private:
    void Fill();
    std::string seenDatabase;
    float scrollTimer = kScrollPause;
    uint8_t downwards = 1;
};

} // namespace tarn
