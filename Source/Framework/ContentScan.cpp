#include "Framework/ContentScan.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Platform/Content/Content.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string NormaliseFolder(const std::string& folder)
{
    std::string out = folder;
    std::replace(out.begin(), out.end(), '\\', '/');
    if (!out.empty() && out.back() != '/')
        out += '/';
    return Lower(out);
}

} // namespace

std::vector<std::string> FindContentFiles(const std::string& folder, const char* extension, bool recursive)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const fs::path root = plat::content::GetContentDir();
    const std::string prefix = NormaliseFolder(folder);
    const std::string ext = Lower(extension ? extension : "");
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string relative = Lower(it->path().lexically_relative(root).generic_string());
        if (relative.compare(0, prefix.size(), prefix) != 0 || relative.size() <= ext.size() ||
            relative.compare(relative.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        if (!recursive && relative.find('/', prefix.size()) != std::string::npos)
            continue;
        found.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}
