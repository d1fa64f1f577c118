#include "InputTree.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "LinkTarget.h"
#include "PayloadFormat.h"
#include "log/LogBase.h"
#include "platform/LocalFileTime.h"
#include "platform/qvFileInfo.h"

namespace fs = std::filesystem;

namespace {

class TreeWalker {
public:
    TreeWalker(const LinkPolicy& links, InputTree& tree, std::string& error)
        : m_links(links), m_tree(tree), m_error(error) {}

    bool addInput(const std::string& input) {
        std::error_code ec;
        fs::path path = fs::absolute(fs::u8path(input), ec);
        if (ec) return fail("cannot resolve '" + input + "'");
        path = path.lexically_normal();
        if (!path.has_filename()) path = path.parent_path();  // "dir/" names dir
        std::string name = path.filename().u8string();
        if (name.empty() || name == "." || name == "..")
            return fail("cannot pack '" + input + "': it has no name to store");
        return add(path, name, false);
    }

private:
    bool fail(const std::string& text) {
        m_error = text;
        return false;
    }

    // A named input must be there and is followed when it is a link;
    // inside a directory, links are stored as links unless the policy
    // follows them, and then a link to nothing has nothing to pack.
    bool add(const fs::path& path, const std::string& name, bool inside) {
        const std::string utf8 = path.u8string();
        std::error_code ec;
        const bool link = fs::is_symlink(fs::symlink_status(path, ec));
        if (inside && link && !m_links.follow) return addLink(path, name);
        fs::file_status status = fs::status(path, ec);
        if (inside && link && !fs::exists(status)) {
            m_tree.skipped.push_back("skipped '" + utf8 + "': the link leads nowhere");
            return true;
        }
        if (!fs::exists(status)) return fail("cannot read '" + utf8 + "'");
        if (!fs::is_directory(status) && !fs::is_regular_file(status))
            return fail("'" + utf8 + "' is neither a file nor a directory");
        if (!m_names.insert(name).second) return fail("two inputs give the entry name '" + name + "'");

        InputEntry entry;
        entry.name = name;
        entry.path = utf8;
        entry.mode = static_cast<uint32_t>(status.permissions()) & 0777u;
        if (!readInfo(entry)) return false;
        const bool isDirectory = entry.type == payload::kEntryDirectory;
        m_tree.entries.push_back(std::move(entry));
        return isDirectory ? addChildren(path, name) : true;
    }

    bool addLink(const fs::path& path, const std::string& name) {
        const std::string utf8 = path.u8string();
        std::error_code ec;
        const std::string target = fs::read_symlink(path, ec).u8string();
        if (ec || target.empty()) return fail("cannot read the link '" + utf8 + "'");
        // The entry name's separators tell how deep below the extraction
        // directory the link lies.
        const int depth = static_cast<int>(std::count(name.begin(), name.end(), '\\'));
        if (!m_links.keepAsIs && !linkTargetStaysInside(target.c_str(), depth))
            return fail("'" + utf8 + "' is a link to '" + target +
                        "', outside what is packed: --follow-links stores what it leads to, "
                        "--keep-links-as-is stores the link as it is");
        if (!m_names.insert(name).second) return fail("two inputs give the entry name '" + name + "'");
        InputEntry entry;
        entry.type = payload::kEntryLink;
        entry.name = name;
        entry.path = utf8;
        entry.attributes = payload::kAttributeArchive;
        entry.mode = 0777;
        entry.linkTarget = target;
        m_tree.entries.push_back(std::move(entry));
        ++m_tree.links;
        return true;
    }

    // Times and attributes through the library, as the extractor will
    // restore them.
    bool readInfo(InputEntry& entry) {
        qvFileInfo info;
        LogNull log;
        if (!info.loadFileInfo(entry.path.c_str(), &log)) return fail("cannot read '" + entry.path + "'");
        if (!utcFileTimeToLocal(info.lastWriteTime().toSystemFileTime(), entry.localTime))
            return fail("cannot convert the time of '" + entry.path + "' to local time");
        entry.type = info.isDirectory() ? payload::kEntryDirectory : payload::kEntryFile;
        entry.attributes = info.attributes();
        return true;
    }

    bool addChildren(const fs::path& directory, const std::string& name) {
        std::error_code ec;
        fs::path real = fs::canonical(directory, ec);
        if (ec) return fail("cannot read '" + directory.u8string() + "'");
        if (std::find(m_open.begin(), m_open.end(), real) != m_open.end())
            return fail("'" + directory.u8string() + "' leads back into a directory that contains it");

        std::vector<std::pair<std::string, fs::path>> children;  // by UTF-8 name
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
            children.emplace_back(it->path().filename().u8string(), it->path());
        if (ec) return fail("cannot list '" + directory.u8string() + "': " + ec.message());
        std::sort(children.begin(), children.end());

        m_open.push_back(real);
        for (const auto& child : children)
            if (!add(child.second, name + "\\" + child.first, true)) return false;
        m_open.pop_back();
        return true;
    }

    const LinkPolicy& m_links;
    InputTree& m_tree;
    std::string& m_error;
    std::set<std::string> m_names;
    std::vector<fs::path> m_open;  // the directories being walked, resolved
};

}  // namespace

bool collectInputs(const std::vector<std::string>& inputs, const LinkPolicy& links,
                   InputTree& tree, std::string& error) {
    tree = InputTree();
    TreeWalker walker(links, tree, error);
    for (const std::string& input : inputs)
        if (!walker.addInput(input)) return false;
    return true;
}
