#pragma once
// The message-of-the-day boxes: lists that fetch one message from the message server and
// show it word-wrapped. Options_MOTDBox reports its progress and errors in itself;
// O_UrlBox stays hidden until a message arrives, puts every web address on a line of its
// own and opens the address the player clicks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Menu/scrollingselect.h"
#include "Framework/Timer.h"
#include "NetCommon/ClientConnection.h"
#include "NetCommon/Competitions.h"
#include "NetCommon/MOTDProtocolClient.h"

namespace tarn {

// The message server's port.
constexpr uint16_t kMessageServerPort = 808;
// The message server's host; 127.0.0.1 unless set.
void SetMessageServerHost(const std::string& host);
const std::string& GetMessageServerHost();
// The language a message is asked in: the configured one when it is 1 to 5, else 0.
uint8_t GetMessageLanguage();

// The connection and protocol client that both boxes keep while their page shows.
class MessageLink {
public:
    void Open(const std::string& address, ClientConnectionCallbacks* connectionCallbacks,
              MOTDProtocolClientCallbacks* messageCallbacks);
    void Close();
    void Update();
    MOTDProtocolClient* GetClient() { return client_.get(); }
    ClientConnection* GetConnection() { return connection_.get(); }

private:
    Timer timer_;
    std::unique_ptr<MOTDProtocolClient> client_;
    std::unique_ptr<ClientConnection> connection_;
};

class Options_MOTDBox : public Options_ScrollingSelect,
                        public ClientConnectionCallbacks,
                        public MOTDProtocolClientCallbacks,
                        public CompetitionDetailWidget {
public:
    Options_MOTDBox();
    ~Options_MOTDBox() override;

    bool ReadCustomData(LineParser* reader) override;
    void OnPageEnter() override;
    void OnPageLeave() override;
    void Update() override;

    void OnConnectFailed(int reason) override;
    void OnConnected() override;
    void OnConnectionLost() override {}
    void OnAuthenticating() override {}
    void OnAuthenticationFailed(int, const uint32_t*, const char*) override {}
    void OnMessageText(const std::string& text) override;
    void OnMessageNotInLanguage() override;
    void OnMessageError() override;

    // The competition pages point the box at their competition's message.
    void SetMessageNumber(int32_t messageId) override { this->messageId = messageId; }
    int32_t GetMessageId() const { return messageId; }
    const std::string& GetHostName() const { return hostName; }
    MessageLink& GetLink() { return link; }

private:
    MessageLink link;
    int32_t messageId = -1;
    std::string hostName;
};

class O_UrlBox : public Options_ScrollingSelect, public ClientConnectionCallbacks, public MOTDProtocolClientCallbacks {
public:
    // The width of a text in the box's font.
    using Measure = std::function<int(const std::string&)>;
    struct Row {
        std::string text;
        int offset;
    };

    O_UrlBox();
    ~O_UrlBox() override;

    void OnPageEnter() override;
    void OnPageLeave() override;
    void Update() override;
    int AddWrappedText(const char* text, const char* font) override;
    int DrawRows(int32_t& boundTop, int32_t& boundBottom, int32_t& boundLeft, int32_t& boundRight) override;
    int OnPressHook() override;

    void OnConnectFailed(int) override {}
    void OnConnected() override;
    void OnConnectionLost() override {}
    void OnAuthenticating() override {}
    void OnAuthenticationFailed(int, const uint32_t*, const char*) override {}
    void OnMessageText(const std::string& text) override;
    void OnMessageNotInLanguage() override {}
    void OnMessageError() override {}

    void ShowMessageText();
    bool IsLinkRow(int row) const;

    // The steps without the screens, for the gizmo and its tests.
    // The message with every CR removed and each web address on a line of its own.
    static std::string PrepareMessage(const std::string& text);
    // The rows of a text no wider than available, each with its start offset.
    static std::vector<Row> WrapText(const std::string& text, int available, const Measure& width);
    // Whether the word at the row offset is a web address with a blank or LF on each side.
    static bool IsLinkAt(const std::string& message, int offset);
    // The whole word of the message under x (relative to the row's left) on a row of that
    // text and offset; "" when there is none.
    static std::string WordAt(const std::string& message, const std::string& rowText, int offset, int x,
                              const Measure& width);

    const std::string& GetMessage() const { return message; }
    const std::vector<int>& GetRowOffsets() const { return offsets; }
    MessageLink& GetLink() { return link; }

private:
    Measure FontMeasure(const char* font) const;

    std::string message;
    std::vector<int> offsets;
    MessageLink link;
    int32_t messageId = 0;
    std::string hostName;
};

} // namespace tarn
