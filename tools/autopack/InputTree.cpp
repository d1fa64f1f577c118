/*
 * Walks the packer's inputs into an InputTree of files, directories and links, named in UTF-8 with
 * '\' between components. collectInputs first records the files to leave out, then walks the -C
 * directories and then the named inputs. Each directory's entry is added before its children, and
 * the children come in sorted name order. A single TreeWalker carries the shared state: the names
 * taken, the chain of directories open for cycle checks, and the left-out files. The first failure
 * stops the walk, with its reason in error. Pipes, sockets, devices, dangling followed links and
 * left-out files are noted in skipped instead.
 */
#include "InputTree.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "SystemReason.h"
#include "WindowsNames.h"
#include "log/LogBase.h"
#include "payload/LinkTarget.h"
#include "payload/PayloadFormat.h"
#include "platform/LocalFileTime.h"
#include "platform/qvFileInfo.h"

namespace fs = std::filesystem;

namespace {

// Names the kind of special file for the "skipped" message.
const char* specialKind(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: break;
    }
    return "neither a file nor a directory";
}

class TreeWalker {
public:
    TreeWalker(const LinkPolicy& links, NameRules rules, InputTree& tree, std::string& error)
        : m_links(links), m_rules(rules), m_tree(tree), m_error(error) {}

    // A file to leave out, when it is there.
    void leaveOut(const LeftOutFile& file) {
        // file_size fails when the file is missing or not a regular file, and then nothing is
        // recorded, so leaving out an absent file costs nothing.
        std::error_code ec;
        const fs::path path = fs::u8path(file.path);
        const uintmax_t size = fs::file_size(path, ec);
        if (!ec) m_leftOut.push_back({path, static_cast<uint64_t>(size), file.what});
    }

    bool addInput(const std::string& input) {
        std::error_code ec;
        // absolute and lexically_normal fold "a/../b" into ".../b". For "photos/" the normal form
        // keeps the trailing separator, so the parent "photos" gives the name, and "." names the
        // current directory itself.
        fs::path path = fs::absolute(fs::u8path(input), ec);
        if (ec) return fail("cannot resolve '" + input + "'");
        path = path.lexically_normal();
        if (!path.has_filename()) path = path.parent_path();  // "dir/" names dir
        std::string name = path.filename().u8string();
        // The root "/" has no filename even after parent_path, so it is refused.
        if (name.empty() || name == "." || name == "..")
            return fail("cannot pack '" + input + "': it has no name to store");
        // inside is false, so a named link is always followed, and one leading nowhere fails
        // rather than being skipped.
        return allowedName(name, input) && add(path, name, false);
    }

    // The contents of a directory, at the root (as tar -C DIR .).
    bool addContents(const std::string& input) {
        std::error_code ec;
        const fs::path path = fs::u8path(input);
        if (!fs::is_directory(fs::status(path, ec)))
            return fail("-C: '" + input + "' is not a directory");
        // An empty name makes the children bare names at the root.
        return addChildren(path, std::string());
    }

private:
    bool fail(const std::string& text) {
        m_error = text;
        return false;
    }

    // The payload separates a name's components with '\'; a Windows
    // program makes only what Windows allows.
    bool allowedName(const std::string& component, const std::string& path) {
        // Checked whatever the rules, because a '\' inside a component would be read back as a
        // separator.
        if (component.find('\\') != std::string::npos)
            return fail("'" + path +
                        "': a name holding '\\' cannot be packed, as the payload separates "
                        "names with it");
        if (m_rules != NameRules::kWindows) return true;
        const std::string fault = windowsNameFault(component);
        return fault.empty() ||
               fail("'" + path + "' cannot be named so on Windows: its name holds " + fault);
    }

    // A named input must be there and is followed when it is a link;
    // inside a directory, links are stored as links unless the policy
    // follows them, and then a link to nothing has nothing to pack.
    bool add(const fs::path& path, const std::string& name, bool inside) {
        const std::string utf8 = path.u8string();
        std::error_code ec;
        // A link's own status first; only a link followed needs a second look.
        const fs::file_status own = fs::symlink_status(path, ec);
        const bool link = fs::is_symlink(own);
        // With links not followed, the link itself becomes the entry, and nothing it points to is
        // looked at.
        if (inside && link && !m_links.follow) return addLink(path, name);
        const fs::file_status status = link ? fs::status(path, ec) : own;
        // A followed link that leads nowhere is skipped inside a directory; at the top it falls
        // through to the failure below.
        if (inside && link && !fs::exists(status)) {
            m_tree.skipped.push_back("skipped '" + utf8 + "': the link leads nowhere");
            return true;
        }
        if (!fs::exists(status)) return fail("cannot read '" + utf8 + "'");
        if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
            // A pipe, socket or device has no content to store.
            m_tree.skipped.push_back("skipped '" + utf8 + "': " + specialKind(status.type()));
            return true;
        }
        // Names must be unique across all inputs: "a/x" and "b/x" both give "x", and -C contents
        // can collide with a named input.
        if (!m_names.insert(name).second)
            return fail("two inputs give the entry name '" + name + "'");

        InputEntry entry;
        entry.name = name;
        entry.path = utf8;
        // Only the nine permission bits are kept; setuid and sticky bits are dropped.
        entry.mode = static_cast<uint32_t>(status.permissions()) & 0777u;
        if (!readInfo(entry)) return false;
        const bool isDirectory = entry.type == payload::kEntryDirectory;
        if (!isDirectory) {
            // Only files are compared, at the cost of one equivalent() call for each left-out file
            // of equal size. The name is released so that it blocks no other input.
            if (const LeftOut* same = leftOutAs(path, entry.size)) {
                m_tree.skipped.push_back("skipped '" + utf8 + "': it is " + same->what);
                m_names.erase(name);
                return true;
            }
        }
        m_tree.entries.push_back(std::move(entry));
        // The directory entry is pushed before its children, so a parent always precedes its
        // contents.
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
        // With --keep-links-as-is, the target is stored without this check.
        if (!m_links.keepAsIs && !linkTargetStaysInside(target.c_str(), depth))
            return fail("'" + utf8 + "' is a link to '" + target +
                        "', outside what is packed: --follow-links stores what it leads to, "
                        "--keep-links-as-is stores the link as it is");
        if (!m_names.insert(name).second)
            return fail("two inputs give the entry name '" + name + "'");
        InputEntry entry;
        entry.type = payload::kEntryLink;
        entry.name = name;
        entry.path = utf8;
        // Links get fixed attributes and mode 0777 instead of values read from the file system.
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
        if (!info.loadFileInfo(entry.path.c_str(), &log))
            return fail(withSystemReason("cannot read '" + entry.path + "'"));
        if (!utcFileTimeToLocal(info.lastWriteTime().toSystemFileTime(), entry.localTime))
            return fail("cannot convert the time of '" + entry.path + "' to local time");
        // type, attributes and size come from qvFileInfo, and mode from the status read before, so
        // the two describe the path as followed.
        entry.type = info.isDirectory() ? payload::kEntryDirectory : payload::kEntryFile;
        entry.attributes = info.attributes();
        entry.size = static_cast<uint64_t>(info.size64());
        return true;
    }

    bool addChildren(const fs::path& directory, const std::string& name) {
        std::error_code ec;
        // canonical resolves links, so a followed link to an enclosing directory matches an entry
        // of m_open.
        fs::path real = fs::canonical(directory, ec);
        if (ec) return fail("cannot read '" + directory.u8string() + "'");
        // m_open holds only the chain of directories being walked, so one directory reached twice
        // on separate branches is packed twice, not refused.
        if (std::find(m_open.begin(), m_open.end(), real) != m_open.end())
            return fail("'" + directory.u8string() +
                        "' leads back into a directory that contains it");

        std::vector<std::pair<std::string, fs::path>> children;  // by UTF-8 name
        // A listing error ends the loop with ec set, and the check below reports it.
        for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
            children.emplace_back(it->path().filename().u8string(), it->path());
        if (ec) return fail("cannot list '" + directory.u8string() + "': " + ec.message());
        // Sorting by UTF-8 name makes the entry order independent of the order the file system
        // lists in.
        std::sort(children.begin(), children.end());

        m_open.push_back(real);
        for (const auto& child : children) {
            if (!allowedName(child.first, child.second.u8string()) ||
                !add(child.second, name.empty() ? child.first : name + "\\" + child.first, true))
                return false;
        }
        m_open.pop_back();
        return true;
    }

    struct LeftOut {
        fs::path path;
        uint64_t size;
        std::string what;
    };

    // The file left out that path is (same device and file number); only
    // one of the same size can be.
    const LeftOut* leftOutAs(const fs::path& path, uint64_t size) const {
        for (const LeftOut& file : m_leftOut) {
            std::error_code ec;
            if (file.size == size && fs::equivalent(path, file.path, ec)) return &file;
        }
        return nullptr;
    }

    const LinkPolicy& m_links;
    NameRules m_rules;
    std::vector<LeftOut> m_leftOut;
    InputTree& m_tree;
    std::string& m_error;
    std::set<std::string> m_names;
    std::vector<fs::path> m_open;  // the directories being walked, resolved
};

}  // namespace

bool collectInputs(const std::vector<std::string>& contentsOf,
                   const std::vector<std::string>& inputs, const LinkPolicy& links, NameRules rules,
                   const std::vector<LeftOutFile>& leftOut, InputTree& tree, std::string& error) {
    // Reset so that nothing from an earlier call is left in the tree.
    tree = InputTree();
    TreeWalker walker(links, rules, tree, error);
    // Recorded before any walking, so every input can be compared with them.
    for (const LeftOutFile& file : leftOut) walker.leaveOut(file);
    // -C contents are added before the named inputs, and that fixes their order in entries.
    for (const std::string& directory : contentsOf)
        if (!walker.addContents(directory)) return false;
    for (const std::string& input : inputs)
        if (!walker.addInput(input)) return false;
    // Run only under the Windows rules, once every entry name is known.
    return rules != NameRules::kWindows || checkCaseCollisions(tree.entries, error);
}
