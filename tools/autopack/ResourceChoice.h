#pragma once
#include <string>
#include <utility>
#include <vector>

// What autopack writes into a Windows stub's resources: an icon, version
// information and the manifest's execution level. Empty members leave the
// stub's own as they are.
struct ResourceChoice {
    std::string iconPath;                                          // UTF-8 path of a .ico file
    std::vector<std::pair<std::string, std::string>> versionInfo;  // canonical KEY, VALUE
    std::string executionLevel;

    bool changesStub() const {
        return !iconPath.empty() || !versionInfo.empty() || !executionLevel.empty();
    }
};

// Adds one version text given as KEY=VALUE; a key given earlier keeps its
// value when keepEarlier, else it is replaced. False, with a one-line
// reason, for text without "=" or a key that is not a version text.
bool addVersionInfo(ResourceChoice& choice, const std::string& keyValue, bool keepEarlier,
                    std::string& error);

// Adds what a resource list file holds (KEY=VALUE lines: Icon,
// ExecutionLevel and the version texts; blank lines and lines starting
// with # are skipped) to choice, where choice does not have it yet: the
// command line outranks the file. An icon path is taken relative to the
// file's folder. False, with a one-line reason naming the file and line,
// for anything else in it.
bool readResourceFile(const std::string& path, ResourceChoice& choice, std::string& error);
