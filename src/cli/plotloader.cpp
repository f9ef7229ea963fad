#include "cli/plotmodule.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

// The installed module's folder, relative to the installed program's folder
// unless absolute (set by the build from the install folders).
#ifndef TAVELO_PLOT_MODULE_INSTALL_DIR
#define TAVELO_PLOT_MODULE_INSTALL_DIR "../lib/tavelo-calc"
#endif

namespace tavelo {

std::vector<std::string> PlotModuleFolders(const std::string& ProgramDir) {
    const std::string installed = TAVELO_PLOT_MODULE_INSTALL_DIR;
    std::vector<std::string> folders;
    if (!ProgramDir.empty()) folders.push_back(ProgramDir);
    if (installed.starts_with("/"))
        folders.push_back(installed);
    else if (!ProgramDir.empty())
        folders.push_back(ProgramDir + "/" + installed);
    return folders;
}

std::string RunningProgramDir() {
    char path[PATH_MAX];
    const ssize_t got = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (got <= 0) return {};
    const std::string exe(path, static_cast<std::size_t>(got));
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

namespace {

// Opens one candidate; null with `why` set when it is not a module of this build.
const PlotModuleApi* OpenModule(const std::string& path, std::string& why) {
    // Never unloaded: the toolkit's libraries do not expect to be.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        why = text != nullptr ? text : path + ": cannot be loaded";
        return nullptr;
    }
    const auto entry = reinterpret_cast<PlotModuleEntryFunction>(::dlsym(handle, PlotModuleEntry));
    const PlotModuleApi* api = entry != nullptr ? entry() : nullptr;
    if (api == nullptr) {
        why = path + ": not a plot module of tavelo-fit";
        return nullptr;
    }
    if (api->Version != PlotModuleVersion || api->OutcomeSize != sizeof(CliOutcome) ||
        api->PlotRequestSize != sizeof(CliPlotRequest) || api->Start == nullptr ||
        api->Write == nullptr || api->Stop == nullptr) {
        why = path + ": built for another version of tavelo-fit";
        return nullptr;
    }
    return api;
}

} // namespace

CliPlotWriter PlotModuleLoader::Load(const char* ProgramName, const std::string& ProgramDir) {
    error_.clear();
    if (api_ == nullptr) {
        const std::string dir = ProgramDir.empty() ? RunningProgramDir() : ProgramDir;
        std::string tried;
        for (const std::string& folder : PlotModuleFolders(dir)) {
            const std::string path = folder + "/" + PlotModuleFile;
            std::string why;
            // A folder without the module is passed over quietly; a module that
            // is there but fails is named, since that is what needs mending.
            if (::access(path.c_str(), F_OK) != 0) {
                if (!tried.empty()) tried += ", ";
                tried += path;
                continue;
            }
            api_ = OpenModule(path, why);
            if (api_ != nullptr) break;
            error_ = "--plot is not available: " + why;
            break;
        }
        if (api_ == nullptr && error_.empty())
            error_ = "--plot is not available: the drawing module " + std::string(PlotModuleFile) +
                     " was not found" +
                     (tried.empty() ? std::string() : " (looked for " + tried + ")");
        if (api_ == nullptr) {
            const std::string error = error_;
            return [error](const CliOutcome&, const CliPlotRequest&, std::string& Error) {
                Error = error;
                return false;
            };
        }
        api_->Start(ProgramName);
    }
    return api_->Write;
}

PlotModuleLoader::~PlotModuleLoader() {
    if (api_ != nullptr) api_->Stop();
}

} // namespace tavelo
