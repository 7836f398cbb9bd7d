#pragma once
// The unattended run as a pipeline sees it: the program started as a child
// process (limits on memory or file size set just for it), judged only by
// its exit status, its flag file and the files it left. The cases' inputs,
// the changes a case makes to them, what a case must leave, and the fixture
// that starts every case of a table at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace unattended_process {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every entry below folder with its size and a hash of its content, so
// that a difference reads as a short list.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().lexically_relative(folder).string();  // a link by its own name
    if (!e.is_regular_file()) {
      files[name] = e.is_directory() ? "folder" : "special";
      continue;
    }
    const std::string text = ReadAll(e.path());
    files[name] = std::to_string(text.size()) + " bytes, hash " +
                  std::to_string(std::hash<std::string>{}(text));
  }
  return files;
}

constexpr int kScans = 8;

// The files of the program folder that a run may read.
constexpr const char* kProgramFolderFiles[] = {"tarnelparams.ini", "tarnellammparams.ini",
                                               "tarnelsimappeqparams.ini", "tarnel.ini",
                                               "integratrangefile.txt", "mofs.dat",
                                               "viscosity.dat", "density.dat"};
constexpr int kResolution = 40;

inline std::string Parameters(const std::string& extra) {
  std::string p =
      "<?xml version=\"1.0\"?>\n<Parameters>\n"
      "<AllDoneFlagFile>out/done.flag</AllDoneFlagFile>\n"
      "<OutputResultsDirectory>out</OutputResultsDirectory>\n"
      "<DataDirectory>data</DataDirectory>\n<PassThrough>table</PassThrough>\n"
      "<Channel>RA1</Channel>\n<FirstScan>1</FirstScan>\n<ScanInterval>1</ScanInterval>\n"
      "<Meniscus>6.01</Meniscus>\n<MeniscusFitted>FALSE</MeniscusFitted>\n"
      "<LeftFitLimit>6.05</LeftFitLimit>\n<RightFitLimit>7.1</RightFitLimit>\n"
      "<Model>cofs</Model>\n<Smin>0.5</Smin>\n<StartingFrictionalRatio>1.3</StartingFrictionalRatio>\n"
      "<FrictionalRatioFitted>FALSE</FrictionalRatioFitted>\n"
      "<TINoiseFitted>TRUE</TINoiseFitted>\n<RINoiseFitted>TRUE</RINoiseFitted>\n"
      "<AutoRun>TRUE</AutoRun>\n<AutoExit>TRUE</AutoExit>\n"
      "<AutoSubtractSystematicNoise>TRUE</AutoSubtractSystematicNoise>\n";
  // Defaults unless the case names its own.
  for (const auto& [element, value] :
       std::vector<std::pair<std::string, std::string>>{
           {"LastScan", std::to_string(kScans)},
           {"Resolution", std::to_string(kResolution)},
           {"Smax", "12"},
           {"NumberComputationThreads", "2"}})
    if (extra.find("<" + element + ">") == std::string::npos)
      p += "<" + element + ">" + value + "</" + element + ">\n";
  return p + extra + "</Parameters>\n";
}

struct Case {
  const char* name;
  std::string parameters;                            // elements beside the defaults
  std::function<void(const fs::path& dir)> prepare;  // changes to the scans or the folder
  int status;
  bool flag;
  const char* said = "";  // a text stderr must hold
  rlim_t addressSpace = 0, fileSize = 0;
  bool sameDistribution = false;  // as the plain run's
  std::function<void(const fs::path& dir)> check = nullptr;  // what else the run must have left
};

// Values as a grid file holds them, one per line.
inline std::string GridText(int n, double from, double to) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%f\n", from + (to - from) * i / (n - 1));
    text += line;
  }
  return text;
}

inline std::string Repeated(const std::string& line, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += line;
  return text;
}

// The program folder of a case (TARNEL_HOME).
inline fs::path Home(const fs::path& dir) { return fs::path(dir.string() + ".home"); }

// A link at out/automation.log to an input of the run (symbolic: target
// relative to out/, hard: the same file).
inline void LinkLog(const fs::path& dir, const fs::path& input, bool hard) {
  fs::create_directories(dir / "out");
  if (hard)
    fs::create_hard_link(input, dir / "out" / "automation.log");
  else
    fs::create_symlink(fs::relative(input, dir / "out"), dir / "out" / "automation.log");
}

// The log is the run's own new file, whatever stood at its name.
inline void LogIsItsOwnFile(const fs::path& dir) {
  const fs::path log = dir / "out" / "automation.log";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log))) << log;
  EXPECT_EQ(fs::hard_link_count(log), 1u);
  EXPECT_NE(ReadAll(log).find("parameter file params.xml accepted"), std::string::npos);
}

// A Run whose species lost their loading: the log holds one error box, the
// one that names the species and the cause, and the failure line quotes it.
inline void OneAmountNotKeptBox(const fs::path& dir) {
  const std::string log = ReadAll(dir / "out" / "automation.log");
  std::size_t boxes = 0;
  for (const char* caption : {"\n[ERROR", "\n[Error]"})
    for (std::size_t at = log.find(caption); at != std::string::npos; at = log.find(caption, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 1u) << log;
  const std::string box =
      "[ERROR in simulation] the Lamm equation solution of s = 0.5 S, D = ";
  EXPECT_NE(log.find("\n" + box), std::string::npos) << log;
  const std::size_t failure = log.find("\nautomation failed: Run: failed (" + box);
  ASSERT_NE(failure, std::string::npos) << log;
  EXPECT_NE(log.find("no solute diffuses that fast", failure), std::string::npos) << log;
}

inline void NoOutputFolder(const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "out")); }

// A name of 251 bytes for the flag file: with "out/" the path fills 255 of
// the parameter file's 259 characters, and the name leaves no room for the
// 8 characters a temporary name adds.
inline const std::string kLongFlagName = std::string(247, 'f') + ".flg";

// The scan text with every line end replaced, or with the third column cut.
inline std::string Rewritten(const std::string& scan, const std::function<std::string(const std::string&)>& line,
                      const std::string& end) {
  std::istringstream in(scan);
  std::string out, l;
  while (std::getline(in, l)) out += line(l) + end;
  return out;
}

inline void ForEachScan(const fs::path& dir, const std::function<std::string(const std::string&)>& change) {
  for (int k = 1; k <= kScans; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%05d.RA1", k);
    WriteAll(dir / "data" / name, change(ReadAll(dir / "data" / name)));
  }
}

// Every data row (radius, signal, third column) of every scan rewritten.
inline void ForEachRow(const fs::path& dir, const std::function<void(double& r, double& signal)>& change) {
  ForEachScan(dir, [&change](const std::string& s) {
    int row = 0;
    return Rewritten(s, [&](const std::string& l) {
      if (++row <= 2) return l;
      std::istringstream in(l);
      double r = 0, v = 0;
      std::string third;
      in >> r >> v >> third;
      change(r, v);
      char text[96];
      std::snprintf(text, sizeof text, "   %.4f  %.5e   %s ", r, v, third.c_str());
      return std::string(text);
    }, "\n");
  });
}

// The run's log holds the text.
inline void LogHolds(const fs::path& dir, const std::string& text) {
  const std::string log = ReadAll(dir / "out" / "automation.log");
  EXPECT_NE(log.find(text), std::string::npos) << text << "\n--- log:\n" << log;
}

// A header field of line 2 (0: type letter, 3: rpm, 4: time) replaced.
inline std::string WithHeaderField(const std::string& scan, int field, const std::string& value) {
  const std::size_t l2 = scan.find('\n') + 1, e2 = scan.find('\n', l2);
  std::istringstream in(scan.substr(l2, e2 - l2));
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  f[static_cast<std::size_t>(field)] = value;
  std::string header;
  for (const std::string& w : f) header += (header.empty() ? "" : " ") + w;
  return scan.substr(0, l2) + header + scan.substr(e2);
}

// The parameter file with one text replaced.
inline void EditParameters(const fs::path& dir, const std::string& from, const std::string& to) {
  std::string p = ReadAll(dir / "params.xml");
  p.replace(p.find(from), from.size(), to);
  WriteAll(dir / "params.xml", p);
}

// The featureless rows' cell: meniscus and bottom free over wide limits,
// the baseline floated, one thread.
inline const std::string kFeaturelessCell =
    "<NumberComputationThreads>1</NumberComputationThreads>\n<MeniscusLowerLimit>5.8</MeniscusLowerLimit>\n"
    "<MeniscusUpperLimit>6.04</MeniscusUpperLimit>\n<Bottom>7.2</Bottom>\n<BottomLowerLimit>7.11</BottomLowerLimit>\n"
    "<BottomUpperLimit>7.6</BottomUpperLimit>\n<BottomFitted>TRUE</BottomFitted>\n<BaselineFitted>TRUE</BaselineFitted>\n";

// How a fit over featureless scans ends.
constexpr const char* kNoMaterialEnd = "Fit ended (undetermined): the data show no sedimenting material beyond the noise";

// Every signal `level`, plus noise of 0.01 drawn from `seed` (none for 0),
// with the meniscus and f/f0 floated as well.
inline void MakeFeatureless(const fs::path& d, double level, unsigned seed) {
  EditParameters(d, "<MeniscusFitted>FALSE", "<MeniscusFitted>TRUE");
  EditParameters(d, "<FrictionalRatioFitted>FALSE", "<FrictionalRatioFitted>TRUE");
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 0.01);
  ForEachRow(d, [&](double&, double& signal) { signal = level + (seed ? noise(random) : 0.0); });
}

// One radius inside the fit limits of each scan, f/f0 and the meniscus
// fitted, no noise terms: the 8 points are fewer than the 40 amplitudes of
// the distribution, which fit them as closely as they allow at any f/f0.
inline void KeepOneRadius(const fs::path& d) {
  EditParameters(d, "<MeniscusFitted>FALSE", "<MeniscusFitted>TRUE");
  EditParameters(d, "<FrictionalRatioFitted>FALSE", "<FrictionalRatioFitted>TRUE");
  EditParameters(d, "<TINoiseFitted>TRUE", "<TINoiseFitted>FALSE");
  EditParameters(d, "<RINoiseFitted>TRUE", "<RINoiseFitted>FALSE");
  EditParameters(d, "<LeftFitLimit>6.05<", "<LeftFitLimit>6.4995<");
  EditParameters(d, "<RightFitLimit>7.1<", "<RightFitLimit>6.5005<");
}
constexpr const char* kTooFewPointsEnd =
    "Fit ended (undetermined): the fit range holds no more points than quantities fitted to them (8 points inside "
    "the fit limits, 42 quantities with the 40 amplitudes of the distribution): the data do not determine f/f0 and "
    "meniscus; the best parameters found are kept";

// A fit over scans full of material ended as a fit of its model (at its
// minimum, a limit it names, or a quantity of that model the data leave
// open, as f/f0 of a distribution whose s range lies beside every
// boundary), whatever the distribution took of them.
inline void MaterialFittedByTheModel(const fs::path& dir) {
  const std::string log = ReadAll(dir / "out" / "automation.log");
  EXPECT_EQ(log.find("no sedimenting material"), std::string::npos) << log;
  const std::string xml = ReadAll(dir / "out" / "ResultParameters.xml");
  EXPECT_TRUE(xml.find("\n<FitEnd>reached</FitEnd>") != std::string::npos ||
              xml.find("\n<FitEnd>limit</FitEnd>") != std::string::npos ||
              xml.find("\n<FitEndNote>the data do not determine f/f0: ") != std::string::npos)
      << xml;
}

// A fit says all it has to say in one box, the one its end line quotes:
// what the regularisation of its result had to say included.
inline void OneBoxForTheFit(const fs::path& dir) {
  const std::string log = ReadAll(dir / "out" / "automation.log");
  const std::size_t run = log.find("\nRun: done\n"), end = log.find("\nFit ended (");
  ASSERT_NE(run, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  std::vector<std::string> boxes;
  for (std::size_t at = log.find("\n[", run); at != std::string::npos; at = log.find("\n[", at + 1))
    boxes.push_back(log.substr(at + 1, log.find('\n', at + 1) - at - 1));
  ASSERT_EQ(boxes.size(), 1u) << log;
  const std::size_t text = log.find("): ", end) + 3;
  EXPECT_EQ(boxes[0], "[] " + log.substr(text, log.find('\n', text) - text) + " -> OK") << log;
}

// A file of the set holds what its kind must hold to be whole.
inline void ExpectWhole(const fs::path& file) {
  const std::string name = file.filename().string(), text = ReadAll(file);
  if (name == "distribution.dat" && !text.empty()) {
    // One line per grid point: the case's own resolution where it names one.
    const std::string params = ReadAll(file.parent_path().parent_path() / "params.xml");
    std::smatch m;
    const std::regex element("<Resolution>([0-9]+)</Resolution>");
    const long points = std::regex_search(params, m, element) ? std::stol(m[1]) : kResolution;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), points) << file;
  } else if (name == "ResultParameters.xml") {
    EXPECT_TRUE(text.size() > 14 && text.compare(text.size() - 14, 14, "</cGMPTarnel>\n") == 0) << file;
  } else if (name == "dfr.dat" || name == "TInoise.dat" || name == "RInoise.dat" ||
             name == "ScanRMSD.dat" || name == "ScanRms.dat") {
    EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
  }
}

class UnattendedProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / "unattended";
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Lays out the case's folder (data/, params.xml) and starts the program in it.
  pid_t Start(const Case& c) {
    const fs::path dir = root_ / c.name;
    fs::create_directories(dir / "data");
    fs::create_directories(root_ / (std::string(c.name) + ".home"));
    for (int k = 1; k <= kScans; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d.RA1", k);
      fs::copy_file(fs::path(TARNEL_SOURCE_DIR) / "examples" / "cofs" / name, dir / "data" / name);
    }
    WriteAll(dir / "params.xml", Parameters(c.parameters));
    if (c.prepare) c.prepare(dir);
    before_[c.name] = Snapshot(dir);
    return StartProgram(dir, root_ / (std::string(c.name) + ".home"), root_ / (std::string(c.name) + ".stderr"),
                        "job 7", "params.xml", c.addressSpace, c.fileSize);
  }

  // The program started in folder with its own stderr file, as a scheduler
  // starts it: `tarnel HANDSHAKE PARAMS`.
  static pid_t StartProgram(const fs::path& folder, const fs::path& home, const fs::path& stderrFile,
                            const std::string& handshakeText, const std::string& paramsPath,
                            rlim_t addressSpace = 0, rlim_t fileSize = 0) {
    const std::string log = stderrFile.string();
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TARNEL_HOME=" + home.string()};
    for (const char* keep : {"PATH", "TMPDIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dirText = folder.string();
    std::string handshake = handshakeText, params = paramsPath;
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dirText.c_str()) != 0) _exit(120);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(121);
      dup2(fd, 1);
      dup2(fd, 2);
      if (addressSpace) {
        const rlimit l{addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &l);
      }
      if (fileSize) {
        const rlimit l{fileSize, fileSize};
        setrlimit(RLIMIT_FSIZE, &l);
      }
      char program[] = TARNEL_PROGRAM;
      char* argv[] = {program, handshake.data(), params.data(), nullptr};
      execve(program, argv, envp.data());
      _exit(122);
    }
    return pid;
  }

  // The exit status, or -1 for a child that had to be killed after a minute.
  static int Wait(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Starts every case at once (so the table costs about one run's time) and
  // judges each by its status, its flag file, what it said and the files it
  // left; the case "plain" is the reference distribution.
  void RunTable(std::vector<Case>& cases) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves terabytes of address space: no limit on it can hold.
    std::erase_if(cases, [](const Case& c) { return c.addressSpace != 0; });
#endif
    std::vector<pid_t> pids;
    for (const Case& c : cases) pids.push_back(Start(c));
    std::vector<int> statuses;
    for (pid_t pid : pids) statuses.push_back(Wait(pid));

    const std::string plain = ReadAll(root_ / "plain" / "out" / "distribution.dat");
    ASSERT_EQ(std::count(plain.begin(), plain.end(), '\n'), kResolution);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[k];
      SCOPED_TRACE(c.name);
      const fs::path dir = root_ / c.name;
      const std::string said = ReadAll(root_ / (std::string(c.name) + ".stderr"));
      EXPECT_EQ(statuses[k], c.status) << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      EXPECT_EQ(fs::exists(dir / "out" / "done.flag"), c.flag);
      if (c.flag) {
        EXPECT_EQ(ReadAll(dir / "out" / "done.flag"), "job 7");
      }
      // The inputs stay as they were; the run adds nothing beside its output folder.
      std::map<std::string, std::string> after = Snapshot(dir), inputs;
      std::set<std::string> outputs;
      for (const auto& [name, text] : after) {
        if (name.rfind("out", 0) == 0)
          outputs.insert(name);
        else if ((name.rfind("data/sdist.", 0) != 0 && name.rfind("data/~tmppars.", 0) != 0) ||
                 before_[c.name].count(name))
          inputs[name] = text;  // the s-grid and best parameters the analysis keeps beside the scans are no input
      }
      std::map<std::string, std::string> expected;
      for (const auto& [name, text] : before_[c.name])
        if (name.rfind("out", 0) != 0) expected[name] = text;
      EXPECT_EQ(inputs, expected);
      for (const std::string& name : outputs) {
        EXPECT_EQ(fs::path(name).filename().string()[0] == '.', false) << name << " left behind";
        if (fs::is_regular_file(dir / name)) ExpectWhole(dir / name);
      }
      if (c.sameDistribution) {
        EXPECT_EQ(ReadAll(dir / "out" / "distribution.dat"), plain);
      }
      if (c.check) c.check(dir);
      if (c.flag || c.status == 5) {
        const std::string xml = ReadAll(dir / "out" / "ResultParameters.xml");
        EXPECT_EQ(xml.find("<Failure>") == std::string::npos, c.status == 0) << xml;
      }
    }
  }

  fs::path root_;
  std::map<std::string, std::map<std::string, std::string>> before_;
};

}  // namespace unattended_process
