// The chat outputs keep the newest 64 lines however many other machines send.
#include <gtest/gtest.h>

#include <string>

#include "App/Source/Menu/onlinelists.h"
#include "WidgetTestSupport.h"

namespace {
using namespace tarn;

class ChatOutputTest : public widget_test::WidgetTest {};

TEST_F(ChatOutputTest, KeepsTheNewest64Lines)
{
    // Both outputs are held through the base pointer, so one loop puts the online variant to the
    // same checks as the plain one.
    Options_MultiChatOutput* outputs[] = {
        Place(new Options_MultiChatOutput(), 0, 120, 0, 200),
        Place(new Options_OnlineMultiChatOutput(), 0, 120, 0, 200),
    };
    for (Options_MultiChatOutput* output : outputs) {
        output->Init();
        for (int i = 0; i < 100; ++i)
            output->AddRow(("line " + std::to_string(i)).c_str());
        EXPECT_EQ(output->GetRowCount(), 64);
        EXPECT_STREQ(output->GetRowText(0), "line 36");
        EXPECT_STREQ(output->GetRowText(63), "line 99");
    }
}

} // namespace
