// What one SNMP request costs an agent before it does any real work.
//
// snmpd starts a pass program for every request, so an agent pays its
// process start, its table build and one lookup each time. This measures the
// lookup over a table the size of a large agent, and a whole run of the test
// agent beside a trivial C program that only prints an answer: the ratio of
// the two is the start-up the agent adds to the bare fork+exec.

#include "objects.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char kSubtree[] = ".1.3.6.1.4.1.47319.2.23.99";

// ---------------------------------------------------------------------------
// The object table: ten groups of five scalars and a twenty-column table of
// eight rows, 250 objects in all, registered in ascending order as agents do.

const int kGroups = 10;
const int kScalarsPerGroup = 5;
const int kColumnsPerGroup = 20;
const int kRows = 8;

bool getScalar(int, SnmpValue* value, const SnmpOid& oid)
{
    return value->setValue(oid.idAt(oid.idSize() - 2));
}

bool getColumn(int index, SnmpValue* value, const SnmpOid& oid)
{
    if (value->getType() == SNMP_STRING) {
        char text[32];
        snprintf(text, sizeof text, "row %d", index);
        return value->setValue(text, 0);
    }
    return value->setValue(index * 10 + oid.idAt(oid.idSize() - 2));
}

int rowCount(int, const SnmpOid&)
{
    return kRows;
}

struct ObjectText {
    SNMP_OBJECT_TYPE kind;
    SNMP_TYPE type;
    std::string oid;
};

// The identifiers as an agent has them: literal text, parsed at registration.
const std::vector<ObjectText>& tableText()
{
    static const std::vector<ObjectText> text = [] {
        static const SNMP_TYPE columnTypes[] = {SNMP_INTEGER, SNMP_STRING, SNMP_COUNTER, SNMP_GAUGE};
        std::vector<ObjectText> t;
        for (int g = 1; g <= kGroups; ++g) {
            std::string group = std::string(kSubtree) + "." + std::to_string(g);
            for (int s = 1; s <= kScalarsPerGroup; ++s)
                t.push_back({SNMP_SCALAR, s == 2 ? SNMP_STRING : SNMP_INTEGER,
                             group + "." + std::to_string(s) + ".0"});
            for (int c = 1; c <= kColumnsPerGroup; ++c)
                t.push_back({SNMP_TABULAR, columnTypes[c % 4],
                             group + "." + std::to_string(kScalarsPerGroup + 1) + ".1." +
                                 std::to_string(c) + ".1"});
        }
        return t;
    }();
    return text;
}

// The table owns what is added to it, as in an agent.
struct Table {
    SnmpObjects objects;
};

void buildTable(Table& table)
{
    for (const ObjectText& o : tableText()) {
        bool scalar = o.kind == SNMP_SCALAR;
        table.objects.addObject(new SnmpObject(o.kind, o.type, SNMP_READONLY, o.oid.c_str(),
                                               scalar ? getScalar : getColumn, nullptr,
                                               scalar ? nullptr : rowCount, scalar ? 0 : 1,
                                               scalar ? 0 : 1, nullptr));
    }
}

void BM_BuildTable(benchmark::State& state)
{
    for (auto _ : state) {
        Table table;
        buildTable(table);
        benchmark::DoNotOptimize(table.objects.size());
    }
}
BENCHMARK(BM_BuildTable);

void BM_FindNextNearEnd(benchmark::State& state)
{
    Table table;
    buildTable(table);
    // Row 7 of the last column of the last group: the answer is row 8, so
    // every earlier object is passed over first.
    std::string request = std::string(kSubtree) + "." + std::to_string(kGroups) + "." +
                          std::to_string(kScalarsPerGroup + 1) + ".1." +
                          std::to_string(kColumnsPerGroup) + ".7";
    SnmpOid oid(request.c_str());
    SnmpObject* found = table.objects.findNext(oid);
    if (found == nullptr || found->getOid().idAt(found->getOid().idSize() - 1) != 8) {
        state.SkipWithError("findNext did not answer with row 8");
        return;
    }
    for (auto _ : state) {
        SnmpObject* next = table.objects.findNext(oid);
        benchmark::DoNotOptimize(next);
    }
    state.counters["objects"] = static_cast<double>(table.objects.size());
}
BENCHMARK(BM_FindNextNearEnd);

// ---------------------------------------------------------------------------
// Whole process runs, as snmpd does them: execve, stdout and stderr on one
// pipe, read to the end, reap.

std::string privateRoot;

class ProcessRun {
public:
    ProcessRun(const char* path, std::vector<std::string> args) : path(path), args(std::move(args))
    {
        for (std::string& a : this->args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        // The agent sees an empty private root, never the machine's own files.
        for (char** e = environ; *e != nullptr; ++e) {
            if (strncmp(*e, "QX_ROOT=", 8) != 0)
                env.emplace_back(*e);
        }
        env.push_back("QX_ROOT=" + privateRoot);
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    ~ProcessRun()
    {
        if (devNull >= 0)
            close(devNull);
    }
    ProcessRun(const ProcessRun&) = delete;
    ProcessRun& operator=(const ProcessRun&) = delete;

    // One run; false with error set when the process could not be run.
    bool run(std::string& output, int& status, std::string& error)
    {
        output.clear();
        int fds[2];
        if (devNull < 0 || pipe2(fds, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + strerror(errno);
            return false;
        }
        pid_t pid = fork();
        if (pid < 0) {
            error = std::string("fork: ") + strerror(errno);
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            if (dup2(devNull, 0) < 0 || dup2(fds[1], 1) < 0 || dup2(fds[1], 2) < 0)
                _exit(126);
            execve(path, argv.data(), envp.data());
            _exit(127);
        }
        close(fds[1]);
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        close(fds[0]);
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                error = std::string("waitpid: ") + strerror(errno);
                return false;
            }
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            error = std::string("could not execute ") + path;
            return false;
        }
        return true;
    }

private:
    const char* path;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int devNull;
};

int lineCount(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

void runProcess(benchmark::State& state, const char* path, std::vector<std::string> args)
{
    if (access(path, X_OK) != 0) {
        state.SkipWithError((std::string("not built: ") + path).c_str());
        return;
    }
    ProcessRun process(path, std::move(args));
    std::string output;
    std::string error;
    int status = 0;
    if (!process.run(output, status, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // A run that answers nothing measures an agent that gave up early.
    if (lineCount(output) != 3) {
        std::string why = std::string(path) + " did not answer with three lines: \"" + output + "\"";
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        if (!process.run(output, status, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

void BM_TrivialRun(benchmark::State& state)
{
    runProcess(state, QX_BENCH_TRIVIAL, {"qxtrivial", "-n", kSubtree});
}
BENCHMARK(BM_TrivialRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AgentRun(benchmark::State& state)
{
    runProcess(state, QX_BENCH_AGENT, {"qxtestagt", "-n", kSubtree});
}
BENCHMARK(BM_AgentRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---------------------------------------------------------------------------
// The console output plus one closing line with the figures side by side.

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            std::string name = r.run_name.function_name;
            if (r.error_occurred) {
                errors[name] = r.error_message;
                continue;
            }
            // With repetitions the mean stands for the family.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean")
                continue;
            microseconds[name] = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
    }

    void Finalize() override
    {
        std::ostream& out = GetOutputStream();
        char line[256];
        if (has("BM_FindNextNearEnd")) {
            snprintf(line, sizeof line, "findNext over %zu objects, near the end: %.3f us\n",
                     tableText().size(), microseconds["BM_FindNextNearEnd"]);
            out << line;
        }
        std::string agent = has("BM_AgentRun") ? figure("BM_AgentRun") : "n/a (" + why("BM_AgentRun") + ")";
        std::string trivial = has("BM_TrivialRun") ? figure("BM_TrivialRun") : "n/a (" + why("BM_TrivialRun") + ")";
        std::string ratio = "n/a";
        if (has("BM_AgentRun") && has("BM_TrivialRun") && microseconds["BM_TrivialRun"] > 0) {
            snprintf(line, sizeof line, "%.2f", microseconds["BM_AgentRun"] / microseconds["BM_TrivialRun"]);
            ratio = line;
        }
        out << "agent run: " << agent << ", trivial: " << trivial << ", ratio: " << ratio << "\n";
        out.flush();
    }

    bool anyError() const { return !errors.empty(); }

private:
    bool has(const std::string& name) const { return microseconds.count(name) != 0; }
    std::string why(const std::string& name) const
    {
        auto e = errors.find(name);
        return e != errors.end() ? e->second : std::string("not run");
    }
    std::string figure(const std::string& name)
    {
        char text[64];
        snprintf(text, sizeof text, "%.1f us", microseconds[name]);
        return text;
    }

    std::map<std::string, double> microseconds;
    std::map<std::string, std::string> errors;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qxbench.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        perror("qxbench: mkdtemp");
        return 1;
    }
    privateRoot = pattern;

    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                   : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::remove_all(privateRoot, ignored);
    return reporter.anyError() ? 1 : 0;
}
