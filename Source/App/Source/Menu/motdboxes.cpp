// The message-of-the-day boxes.
#include "App/Source/Menu/motdboxes.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "App/Source/Frame/util.h"
#include "App/Source/Menu/screens.h"
#include "Framework/Dictionary.h"
#include "Framework/LineParser.h"
#include "NetCommon/MasterServerConnection.h"

namespace tarn {

namespace {

// A function-local static is built on the first call, so the host can be set or read even while
// other static objects are still being initialised.
std::string& MessageServerHost()
{
    static std::string host = "127.0.0.1";
    return host;
}

// The web-address markers, in the order the URL box puts them on lines of their own.
const char* const kMarkers[] = {"https://", "http://", "www.", "www2."};
// A part of a row no longer than this is measured at a time.
constexpr size_t kMaxRowCopy = 2047;

bool IsBreak(char c) { return c == ' ' || c == '\n'; }

} // namespace

void SetMessageServerHost(const std::string& host) { MessageServerHost() = host; }
const std::string& GetMessageServerHost() { return MessageServerHost(); }

// Languages 1 to 5 are passed on as they are; any other number is requested as 0.
uint8_t GetMessageLanguage()
{
    const int language = Dictionary::GetLanguage();
    return language >= 1 && language <= 5 ? static_cast<uint8_t>(language) : 0;
}

// ---- MessageLink ----

void MessageLink::Open(const std::string& address, ClientConnectionCallbacks* connectionCallbacks,
                       MOTDProtocolClientCallbacks* messageCallbacks)
{
    // Drops an earlier connection first, so a link holds one at most and can be opened again
    // without a separate Close.
    Close();
    timer_.Reset();
    client_ = std::make_unique<MOTDProtocolClient>();
    // The connection gets a bare pointer to the client, so the client has to exist first and, in
    // Close, go last. Both sets of callbacks are in place before Connect starts.
    connection_ = std::make_unique<ClientConnection>(client_.get(), 0, ClientConnection::kMaxPacketSize);
    client_->SetCallbacks(messageCallbacks);
    connection_->SetCallbacks(connectionCallbacks);
    connection_->Connect(address);
}

void MessageLink::Close()
{
    if (connection_) {
        // The callbacks are detached before closing, so the connection does not report its own
        // shutdown to a box that is leaving its page or being destroyed.
        connection_->SetCallbacks(nullptr);
        connection_->Close();
    }
    connection_.reset();
    client_.reset();
}

void MessageLink::Update()
{
    timer_.Update();
    if (connection_)
        connection_->Update(timer_.GetElapsed());
}

// ---- Options_MOTDBox ----

Options_MOTDBox::Options_MOTDBox() { SetSelectMode(false); }

// The box is itself the callback object, so the link is closed while the box is still whole.
Options_MOTDBox::~Options_MOTDBox() { link.Close(); }

// Takes the two keys this box knows and hands every other line to the base class. A true result
// means the line was used.
bool Options_MOTDBox::ReadCustomData(LineParser* reader)
{
    if (!reader)
        return false;
    int value = 0;
    if (reader->ReadInts("MessageId", &value)) {
        messageId = value;
        return true;
    }
    char text[128] = {};
    if (reader->ReadQuoted("HostName", text, sizeof text)) {
        hostName = text;
        return true;
    }
    return Options_ScrollingSelect::ReadCustomData(reader);
}

void Options_MOTDBox::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    OnMessageText(Dictionary::Translate("Retrieving message from server..."));
    // The address built here stays in hostName, so later entries to the page use it again.
    if (hostName.empty())
        hostName = GetMessageServerHost() + ":" + std::to_string(kMessageServerPort);
    link.Open(hostName, this, this);
}

void Options_MOTDBox::OnPageLeave()
{
    link.Close();
    Options_ScrollingSelect::OnPageLeave();
}

void Options_MOTDBox::Update() { link.Update(); }

void Options_MOTDBox::OnConnectFailed(int)
{
    OnMessageText(Dictionary::Translate("Error while retrieving message from server."));
}

void Options_MOTDBox::OnConnected()
{
    if (MOTDProtocolClient* client = link.GetClient())
        client->RequestMessage(static_cast<uint32_t>(messageId), GetMessageLanguage());
}

// Also shows the box's own status and error notices. The text replaces all rows and is wrapped one
// line at a time: "a\n\nb" makes three calls, the middle one with an empty string, and an empty
// text still makes one.
void Options_MOTDBox::OnMessageText(const std::string& text)
{
    ClearRows();
    size_t from = 0;
    for (;;) {
        const size_t lf = text.find('\n', from);
        const std::string part = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
        AddWrappedText(part.c_str(), GetFont1Name());
        if (lf == std::string::npos)
            break;
        from = lf + 1;
    }
}

void Options_MOTDBox::OnMessageNotInLanguage()
{
    OnMessageText(Dictionary::Translate("Message is not available in your language."));
}

void Options_MOTDBox::OnMessageError()
{
    OnMessageText(Dictionary::Translate("Error while retrieving message from server."));
}

// ---- O_UrlBox ----

O_UrlBox::O_UrlBox() = default;

O_UrlBox::~O_UrlBox() { link.Close(); }

void O_UrlBox::OnPageEnter()
{
    Options_ScrollingSelect::OnPageEnter();
    // The box stays hidden until OnMessageText delivers a text that is not empty.
    SetVisible(false);
    // Nothing names another host, so the box reads the lobby server's message.
    std::string address = hostName;
    if (address.empty())
        address = MasterServerConnection::GetMasterServerHost() + ":" +
                  std::to_string(MasterServerConnection::kLobbyPort);
    link.Open(address, this, this);
}

void O_UrlBox::OnPageLeave()
{
    link.Close();
    Options_ScrollingSelect::OnPageLeave();
}

void O_UrlBox::Update() { link.Update(); }

void O_UrlBox::OnConnected()
{
    if (MOTDProtocolClient* client = link.GetClient())
        client->RequestMessage(static_cast<uint32_t>(messageId), GetMessageLanguage());
}

std::string O_UrlBox::PrepareMessage(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            out += c;
    for (const char* marker : kMarkers) {
        const size_t length = std::strlen(marker);
        size_t at = out.find(marker);
        while (at != std::string::npos) {
            // Only an address's start counts: "www." inside "http://www." is part of the
            // address already put on its line.
            const bool wordStart = at == 0 || IsBreak(out[at - 1]);
            if (wordStart) {
                if (at != 0 && out[at - 1] != '\n') {
                    out.insert(at, 1, '\n');
                    // The insertion moved the marker one place on; without this step the search
                    // below would go on from the wrong position.
                    ++at;
                }
                const size_t end = out.find_first_of(" \n", at);
                if (end != std::string::npos && out[end] == ' ')
                    out[end] = '\n';
            }
            at = out.find(marker, at + length);
        }
    }
    return out;
}

// Cuts the text into rows no wider than available, each with its offset in the text. With one unit
// per character and 5 available, "ab cd efg" gives "ab cd" at 0 and "efg" at 6. Cuts fall at
// blanks until a word does not fit by itself; from then on they fall between characters, so
// "abcdefgh" gives "abcde" at 0 and "fgh" at 5.
std::vector<O_UrlBox::Row> O_UrlBox::WrapText(const std::string& text, int available, const Measure& width)
{
    std::vector<Row> rows;
    size_t pos = 0;
    bool breakWords = true;
    while (pos < text.size() && width(text.substr(pos)) > available) {
        std::string copy = text.substr(pos, kMaxRowCopy);
        bool endsAtLf = false;
        while (!copy.empty() && width(copy) > available) {
            const size_t lf = copy.find('\n');
            if (lf != std::string::npos) {
                copy.resize(lf);
                endsAtLf = true;
                continue;
            }
            // The piece is shortened further, so it no longer ends right before the line feed, and
            // that line feed must not be skipped when pos moves on.
            endsAtLf = false;
            if (breakWords) {
                while (!copy.empty()) {
                    const char removed = copy.back();
                    copy.pop_back();
                    if (removed == ' ')
                        break;
                }
            } else {
                copy.pop_back();
            }
        }
        size_t used = copy.size();
        // An empty piece that ends at a line feed is a real blank line and gets a row. Any other
        // empty piece means no blank was found to cut at, so the same position is tried again by
        // characters.
        if (copy.empty() && !endsAtLf) {
            if (!breakWords) {
                // Not even one character fits: it gets a row of its own, or the text
                // would never shrink.
                copy = text.substr(pos, 1);
                used = 1;
            }
            breakWords = false;
            if (copy.empty())
                continue;
        }
        if (!copy.empty() || endsAtLf)
            rows.push_back({copy, static_cast<int>(pos)});
        pos += used + (endsAtLf ? 1 : 0);
        // Blanks at a cut belong to neither row, so the next row's offset points at its first
        // visible character.
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    }
    // The rest fits: a row per part before an LF, and the remainder after the last one.
    size_t from = pos;
    // After a final line feed, from equals the size; the search then finds nothing and no empty
    // row is added.
    while (from <= text.size()) {
        const size_t lf = text.find('\n', from);
        if (lf == std::string::npos) {
            if (from < text.size())
                rows.push_back({text.substr(from), static_cast<int>(from)});
            break;
        }
        rows.push_back({text.substr(from, lf - from), static_cast<int>(from)});
        from = lf + 1;
    }
    return rows;
}

O_UrlBox::Measure O_UrlBox::FontMeasure(const char* font) const
{
    Options_Screens* owner = GetScreens();
    std::string name = font && *font ? font : "";
    // The font name is captured as a copy, so the caller's pointer need not last as long as the
    // function. The owner is captured as a pointer and must outlive it. Without an owner every
    // text measures 0.
    return [owner, name](const std::string& text) {
        float w = 0.0f, h = 0.0f;
        if (owner && !text.empty())
            owner->MeasureText(name.empty() ? nullptr : name.c_str(), text.c_str(), &w, &h);
        return static_cast<int>(w);
    };
}

int O_UrlBox::AddWrappedText(const char* text, const char* font)
{
    if (!text)
        return -1;
    if (!font || !*font)
        font = GetFont1Name();
    // Frames 2 and 3 mark the text's left and right limits when their x is not negative; otherwise
    // the box's edges do, drawn in by the left margin.
    const int pointLeft = GetFrameX(2) >= 0 ? GetFrameX(2) : GetLeft() + leftMargin;
    const int pointRight = GetFrameX(3) >= 0 ? GetFrameX(3) : GetRight() - leftMargin;
    if (Options_Screens* owner = GetScreens())
        owner->SelectFont(font);
    for (const Row& row : WrapText(text, pointRight - pointLeft, FontMeasure(font))) {
        AddRow(row.text.c_str(), nullptr, font);
        // One offset is stored per row, in the same order, because IsLinkRow and OnPressHook look
        // up offsets by row number. The offsets count from the start of the text passed in, which
        // has to be the whole message for those lookups to work.
        offsets.push_back(row.offset);
    }
    LayoutRows();
    return GetRowCount();
}

void O_UrlBox::OnMessageText(const std::string& text)
{
    if (text.empty())
        return;
    SetVisible(true);
    message = PrepareMessage(text);
    ShowMessageText();
}

void O_UrlBox::ShowMessageText()
{
    // Rows and offsets are emptied together; clearing only one would pair new rows with old
    // offsets.
    ClearRows();
    offsets.clear();
    AddWrappedText(message.c_str(), GetFont1Name());
}

// Finds the word around the offset and tells whether it contains an address marker, in any case
// and at any place in the word. The word needs a blank or line feed on both sides to count.
bool O_UrlBox::IsLinkAt(const std::string& message, int offset)
{
    if (offset < 0 || static_cast<size_t>(offset) >= message.size())
        return false;
    size_t before = std::string::npos;
    // Starts at the offset itself, so an offset on a break selects the word after that break.
    for (size_t i = static_cast<size_t>(offset) + 1; i-- > 0;)
        if (IsBreak(message[i])) {
            before = i;
            break;
        }
    if (before == std::string::npos)
        return false;
    const size_t after = message.find_first_of(" \n", before + 1);
    if (after == std::string::npos)
        return false;
    const std::string word = message.substr(before + 1, after - before - 1);
    for (const char* marker : kMarkers) {
        const size_t length = std::strlen(marker);
        for (size_t i = 0; i + length <= word.size(); ++i)
            if (strncasecmp(word.c_str() + i, marker, length) == 0)
                return true;
    }
    return false;
}

bool O_UrlBox::IsLinkRow(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < offsets.size() && IsLinkAt(message, offsets[static_cast<size_t>(row)]);
}

// Finds the word under x, measured from the row's left edge, and returns it whole from the
// message, since a row may hold only part of it. Each word's span includes the blank after it: at
// 10 units per character, "ab cd" gives the first word x 1 to 30 and the second 31 to 60.
std::string O_UrlBox::WordAt(const std::string& message, const std::string& rowText, int offset, int x,
                             const Measure& width)
{
    if (offset < 0 || static_cast<size_t>(offset) > message.size())
        return "";
    int start = 0;
    size_t passed = 0;
    size_t from = 0;
    int index = 0;
    while (from <= rowText.size()) {
        const size_t blank = rowText.find(' ', from);
        const std::string word = rowText.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        const int w = width(word + " ");
        if (x > start && x <= start + w) {
            const auto wordEnd = [&](size_t begin) {
                const size_t end = message.find_first_of(" \n", begin);
                return message.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            };
            if (index > 0) {
                const size_t begin = static_cast<size_t>(offset) + passed;
                return begin < message.size() ? wordEnd(begin) : "";
            }
            const size_t at = static_cast<size_t>(offset);
            if (offset > 1 && at < message.size() && !IsBreak(message[at])) {
                size_t begin = 0;
                for (size_t i = at + 1; i-- > 0;)
                    if (IsBreak(message[i])) {
                        begin = i + 1;
                        break;
                    }
                return wordEnd(begin);
            }
            return "";
        }
        start += w;
        // Counts the characters up to the next word, blank included, so offset plus passed is that
        // word's place in the message.
        passed += word.size() + 1;
        ++index;
        if (blank == std::string::npos)
            break;
        from = blank + 1;
    }
    return "";
}

int O_UrlBox::DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight)
{
    const char* font2 = GetFont2Name();
    for (int i = 0; i < GetRowCount(); ++i) {
        Options_SelectBoxItem* row = GetRow(i);
        if (!row)
            continue;
        // Link rows are worked out anew on each draw, before the base class draws them, so rows
        // rebuilt since the last draw need no marking of their own.
        if (font2 && *font2 && IsLinkRow(i))
            row->SetDrawFont(font2);
        row->SetFontName(1, font2);
    }
    return Options_ScrollingSelect::DrawRows(boundTop, boundBottom, boundLeft, boundRight);
}

int O_UrlBox::OnPressHook()
{
    const int selectedRow = GetSelectedIndex();
    Options_Screens* owner = GetScreens();
    if (selectedRow < 0 || !owner || static_cast<size_t>(selectedRow) >= offsets.size())
        return 0;
    int32_t x = 0, y = 0;
    owner->GetCursorPosition(&x, &y);
    // The sum is simply the right edge, so presses on or beyond it are ignored. To the left of the
    // box the relative x is negative and WordAt finds no word.
    if (x >= GetLeft() + (GetRight() - GetLeft()))
        return 0;
    const char* text = GetRowText(selectedRow);
    const std::string word = WordAt(message, text ? text : "", offsets[static_cast<size_t>(selectedRow)],
                                    x - GetLeft(), FontMeasure(GetFont1Name()));
    if (!word.empty())
        OpenWebLink(word.c_str());
    // The result is 0 on every path, whether or not a word was opened.
    return 0;
}

} // namespace tarn
