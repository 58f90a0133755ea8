// Arbitrary bytes as the content's expansions list, read as the add-on table reads it at
// start-up. Every application taken has a valid id and a name without surrounding blanks
// or a line break, and every expansion record of the table comes from one of them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "App/Source/Frame/addons.h"
#include "Platform/Content/Content.h"
#include "fuzz_files.h"

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz_files::ContentFolder("expansions-fuzz") + plat::content::kApplicationListName;
    if (!fuzz_files::Write(path, data, size))
        return 0;
    std::vector<plat::content::Application> applications;
    Check(plat::content::GetApplications(applications));
    for (const plat::content::Application& application : applications) {
        Check(application.id > 0);
        Check(!application.name.empty() && !IsBlank(application.name.front()) && !IsBlank(application.name.back()));
        Check(application.name.find('\n') == std::string::npos);
    }

    tarn::AddonTable::Destroy();
    tarn::AddonTable& table = tarn::AddonTable::Instance();
    table.Build();
    table.Activate(false);
    size_t expansions = 0;
    for (const tarn::AddonInfo* record : table.GetAvailableAddons())
        expansions += !record->DepotSuffix.empty() || record->Name.empty();
    Check(expansions <= applications.size());
    tarn::AddonTable::Destroy();
    return 0;
}
