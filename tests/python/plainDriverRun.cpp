// The plain driver as a command, for the Python tests: they write a problem
// as a workload file, run the plain driver on it through the stand-in host,
// and compare its results with the module's in Python bit for bit.
//
//   plainDriverRun run NLHS IN OUT [NLHS IN OUT ...]
//       runs each problem with NLHS outputs and writes OUT.spwl (the inputs
//       after the call), OUT.txt (the printed text), OUT.out0 and OUT.out1
//       (the outputs' values, float64 in column-major order) or, when the
//       call raised an error, OUT.err (identifier, newline, message)
//   plainDriverRun synthetic K ROWS COLS ORIENTATIONS H0 H1 MAXSELECTIONS SHARED SEED OUT
//       writes the synthetic workload of the standard size with these
//       fields changed (as the realistic differential tests make it)
//   plainDriverRun averages IN OUT
//       writes the first-pass average of every candidate, in scan order
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "plainPursuit.h"
#include "syntheticWorkload.h"
#include "workloadFile.h"

namespace {

void writeValues(const std::string& path, const std::vector<double>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(double)));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

void runPlain(int nlhs, const std::string& in, const std::string& out) {
    standin::Workspace ws;
    standin::PursuitProblem p = workload::readWorkloadFile(in);
    std::vector<mxArray*> inputs = standin::buildInputs(p);
    const standin::CallResult result = standin::callPlain(inputs, nlhs);
    standin::readResults(inputs, p);
    workload::writeWorkloadFile(out + ".spwl", p);
    writeText(out + ".txt", result.printed);
    if (!result.ok) writeText(out + ".err", result.errorId + "\n" + result.errorMessage);
    for (size_t i = 0; i < result.outputs.size(); ++i)
        writeValues(out + ".out" + std::to_string(i), standin::values(result.outputs[i]));
}

int usage() {
    std::fprintf(stderr,
                 "usage: plainDriverRun run NLHS IN OUT [...] | synthetic K ROWS COLS ORIENTATIONS H0 H1 "
                 "MAXSELECTIONS SHARED SEED OUT | averages IN OUT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    try {
        if (command == "run" && argc >= 5 && (argc - 2) % 3 == 0) {
            for (int a = 2; a + 2 < argc; a += 3) runPlain(std::atoi(argv[a]), argv[a + 1], argv[a + 2]);
        } else if (command == "synthetic" && argc == 12) {
            workload::WorkloadSize size = workload::standardSize();
            size.numImages = std::atoi(argv[2]);
            size.rows = std::atoi(argv[3]);
            size.cols = std::atoi(argv[4]);
            size.numOrientations = std::atoi(argv[5]);
            size.halfSizes[0] = std::atof(argv[6]);
            size.halfSizes[1] = std::atof(argv[7]);
            size.maxSelections = std::atof(argv[8]);
            size.sharedElements = std::atoi(argv[9]);
            const unsigned seed = static_cast<unsigned>(std::strtoul(argv[10], nullptr, 10));
            workload::writeWorkloadFile(argv[11], workload::syntheticWorkload(size, seed));
        } else if (command == "averages" && argc == 4) {
            standin::Workspace ws;
            writeValues(argv[3], workload::firstPassAverages(workload::readWorkloadFile(argv[2])));
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plainDriverRun: %s\n", e.what());
        return 1;
    }
    return 0;
}
