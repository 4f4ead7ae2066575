// Loading and serialising a large configuration, against bare Jansson.
//
// 60 modules of 40 settings each. "load" merges a file with one changed
// value per module (and rewrites it, as every such load does); its baseline
// parses and dumps the same text. "getConfig" serialises the table; its
// baseline dumps an already parsed tree of the same document.
#include <benchmark/benchmark.h>
#include <jansson.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "bench/support/bench_root.h"
#include "config/config_document.h"
#include "config/config_loader.h"
#include "host/properties.h"
#include "modules/Module"
#include "modules/config_value.h"
#include "modules/module_table.h"

namespace {

constexpr int kModules = 60;
// The last index has to fall in the default case of init, because withChangedValues looks for a
// setting of type string. Here 39 % 4 is 3, which does. With 41 settings the last index would be
// 40, an integer setting, the search would match nothing and both variants would be the same text.
constexpr int kSettings = 40;
const char kPath[] = "/sdcard/Tarvik/config.json";

// A deque leaves existing elements in place on push_back, so earlier c_str() pointers stay valid.
// A vector would move its strings when it grows, and short texts stored inside the string object
// would move with them.
std::deque<std::string> names;  // stable storage for the declared texts

const char* keep(std::string text) {
    names.push_back(std::move(text));
    return names.back().c_str();
}

class BenchModule : public Module {
  public:
    // Stores the pointer without copying the text, so the name has to outlive the module; fixture
    // passes one obtained from keep.
    explicit BenchModule(const char* name) : name_(name) {}
    int shouldLoad() override { return 0; }
    int init(moduleConfig& config) override {
        for (int s = 0; s < kSettings; ++s) {
            const char* setting = keep("Setting number " + std::to_string(s));
            switch (s % 4) {
                case 0:
                    addConfigInt(config, setting, "120");
                    break;
                case 1:
                    addConfigBoolean(config, setting, "false");
                    break;
                case 2:
                    addConfigList(config, setting, {"first", "second", "third"});
                    break;
                default:
                    addConfigString(config, setting, "a filter text of some length, tag:V *:S");
            }
        }
        return 0;
    }
    int start(moduleConfig) override { return 0; }
    int systemTimeChange() override { return 0; }
    int prestop() override { return 0; }
    int stop() override { return 0; }
    const char* getName() override { return name_; }
    const char* getVersion() override { return "13.0.1.0"; }
    int configVal(moduleConfig&, std::vector<std::string>&) override { return 0; }
    int logcatEOFStatus() override { return 0; }

  private:
    const char* name_;
};

// A file that cannot be opened gives the same empty string as an empty file.
std::string readAll(const std::string& hostPath) {
    std::string text;
    FILE* f = fopen(hostPath.c_str(), "rb");
    if (f == nullptr)
        return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

void writeAll(const std::string& hostPath, const std::string& text) {
    FILE* f = fopen(hostPath.c_str(), "wb");
    if (f != nullptr) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

struct Fixture {
    Fixture() : modules(service), store(modules) {}
    vd::ServiceAccess service;
    ModuleTable modules;
    ConfigStore store;
    std::string hostPath;
    std::string variants[2];  // documents that differ in one value per module
};

// Replaces the value of the last setting of every module.
std::string withChangedValues(const std::string& text, const char* value) {
    std::string out = text;
    // Has to match the serialised text exactly, including key order and the spaces after colons.
    // The closing quote after the number keeps a longer number from matching.
    std::string last = "\"name\": \"Setting number " + std::to_string(kSettings - 1) +
                       "\", \"type\": \"string\", \"value\": \"";
    // Searching on from at + 1 stays correct although the replacement changes the text's length,
    // since the edit lies behind the match's start.
    for (size_t at = out.find(last); at != std::string::npos; at = out.find(last, at + 1)) {
        size_t begin = at + last.size();
        // The old value ends at the next quote, which holds only for values without escaped
        // quotes. The new value is inserted unescaped, so it must be valid inside a JSON string.
        size_t end = out.find('"', begin);
        out.replace(begin, end - begin, value);
    }
    return out;
}

Fixture& fixture() {
    static Fixture* f = [] {
        Fixture* made = new Fixture;
        const std::string& root = vdbench::benchRoot();
        property_set("persist.sys.vd.storage_path", "/sdcard/");
        {
            LifecycleHold held(made->modules.lifecycle);
            for (int m = 0; m < kModules; ++m) {
                char name[32];
                snprintf(name, sizeof(name), "Module%02d", m);
                made->modules.appendRecord(held, HostedModule(new BenchModule(keep(name))));
            }
            for (size_t i = 0; i < made->modules.count(); ++i)
                made->modules.initRecord(held, i);
        }
        loadConfigFile(made->store, kPath);  // creates the file
        made->hostPath = root + kPath;
        std::string text = readAll(made->hostPath);
        made->variants[0] = withChangedValues(text, "first variant");
        made->variants[1] = withChangedValues(text, "second variant");
        return made;
    }();
    return *f;
}

void BM_Load_Vestrad(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeAll(f.hostPath, f.variants[i++ % 2]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(loadConfigFile(f.store, kPath).result);
    }
    state.SetLabel(vdbench::targetLabel(4.0));
}

void BM_Load_Baseline(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        json_t* root = json_loads(f.variants[i++ % 2].c_str(), 0, nullptr);
        char* text = json_dumps(root, 0);
        benchmark::DoNotOptimize(text);
        // json_dumps hands its buffer to the caller. Both releases fall inside the timed loop, so
        // the baseline includes the cost of freeing text and tree.
        free(text);
        json_decref(root);
    }
}

void BM_GetConfig_Vestrad(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        char* text = getConfig(f.store);
        benchmark::DoNotOptimize(text);
        free(text);
    }
    state.SetLabel(vdbench::targetLabel(2.0));
}

void BM_GetConfig_Baseline(benchmark::State& state) {
    Fixture& f = fixture();
    // Parsed once outside the loop, so only dumping and freeing the text are timed.
    json_t* root = json_loads(f.variants[0].c_str(), 0, nullptr);
    for (auto _ : state) {
        char* text = json_dumps(root, 0);
        benchmark::DoNotOptimize(text);
        free(text);
    }
    json_decref(root);
}

}  // namespace

BENCHMARK(BM_Load_Vestrad)->Name("load/vestrad")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load_Baseline)->Name("load/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetConfig_Vestrad)->Name("getConfig/vestrad")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetConfig_Baseline)->Name("getConfig/baseline")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
