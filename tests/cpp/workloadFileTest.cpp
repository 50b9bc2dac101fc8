// The benchmark's workload files: a file laid out by hand after the format
// in workloadFile.h is read into the right fields, and the writer's files
// read back to the same problem.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "problemFixtures.h"
#include "workloadFile.h"

using namespace fixtures;

namespace {

struct Bytes {
    std::string data;
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) data += static_cast<char>((w >> (8 * i)) & 0xFF);
    }
    void number(double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        data.append(b, 8);
    }
    void numeric(uint32_t rows, uint32_t cols, const Values& v) {
        word(0);
        word(rows);
        word(cols);
        for (double x : v) number(x);
    }
    void cell(const std::vector<Values>& elements) {
        word(1);
        word(static_cast<uint32_t>(elements.size()));
        for (const Values& v : elements) numeric(static_cast<uint32_t>(v.size()), 1, v);
    }
};

// Each test writes its own files: ctest runs the tests side by side.
std::string saved(const std::string& bytes, const std::string& name) {
    const std::string path = testing::TempDir() + "workloadFileTest-" + name + ".spwl";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// The 28 inputs of the hand-checked run, scalar by scalar and cell by cell;
// with scoresAsArray the score maps come as one numeric array instead of a
// cell, which the reader must refuse.
Bytes wholeRunFile(bool scoresAsArray = false) {
    const PursuitProblem p = wholeRunProblem();
    Bytes b;
    b.data = "SPWL";
    b.word(1);
    b.word(28);
    for (double v : {1.0, 1.0, 1.0, 1.0}) b.numeric(1, 1, {v});
    b.cell(p.sineResponses);
    b.cell(p.cosineResponses);
    if (scoresAsArray) b.numeric(3, 4, p.scoreMaps[0]);
    else b.cell(p.scoreMaps);
    for (const auto* c : {&p.pairSinSin, &p.pairSinCos, &p.pairCosSin, &p.pairCosCos}) b.cell(*c);
    b.numeric(1, 1, {0.0});
    b.numeric(1, 1, {3.0});
    b.numeric(1, 1, {4.0});
    for (const auto* c : {&p.sineKernels, &p.cosineKernels, &p.sketchTemplates}) b.cell(*c);
    b.numeric(3, 4, p.commonSketch);
    for (const auto* c : {&p.commonScaleSketches, &p.reconstructions, &p.imageScaleSketches, &p.imageSketches})
        b.cell(*c);
    for (double v : {0.0, 0.0, 10.0, 0.5, 1.0, 0.1}) b.numeric(1, 1, {v});
    return b;
}

TEST(WorkloadFile, ReadsEveryInputIntoItsField) {
    const PursuitProblem p = wholeRunProblem();
    const Bytes b = wholeRunFile();
    const PursuitProblem read = workload::readWorkloadFile(saved(b.data, "handMade"));
    EXPECT_EQ(read.numImages, 1);
    EXPECT_EQ(read.rows, 3);
    EXPECT_EQ(read.cols, 4);
    EXPECT_EQ(read.scoreMaps, p.scoreMaps);
    EXPECT_EQ(read.pairCosCos, p.pairCosCos);
    EXPECT_EQ(read.halfSizes, Values{0.0});
    EXPECT_EQ(read.commonScaleSketches.size(), 3u);
    EXPECT_EQ(read.maxSelections, 10);
    EXPECT_EQ(read.overlapThreshold, 0.5);
    EXPECT_EQ(read.saturation, 1);
    EXPECT_EQ(read.stopThreshold, 0.1);

    // And it runs: the hand-checked run's first line.
    standin::Workspace ws;
    const standin::CallResult r = standin::callModule(standin::buildInputs(read));
    EXPECT_EQ(r.printed.substr(0, r.printed.find('\n') + 1), "1:  (num = 0   x = 1   y = 1) --> 0.716298\n");
}

TEST(WorkloadFile, RejectsMalformedFiles) {
    EXPECT_THROW(workload::readWorkloadFile(saved("SPWX", "badMagic")), std::runtime_error);
    EXPECT_THROW(workload::readWorkloadFile(saved(wholeRunFile(true).data, "scoresAsArray")), std::runtime_error);
    Bytes truncated = wholeRunFile();
    truncated.data.resize(truncated.data.size() - 4);
    EXPECT_THROW(workload::readWorkloadFile(saved(truncated.data, "truncated")), std::runtime_error);
    EXPECT_THROW(workload::readWorkloadFile(testing::TempDir() + "noSuchWorkload.spwl"), std::runtime_error);
    // The intact file is read.
    EXPECT_NO_THROW(workload::readWorkloadFile(saved(wholeRunFile().data, "intact")));
}

TEST(WorkloadFile, WriterAndReaderAgree) {
    PursuitProblem p = wholeRunProblem();
    p.scoreMaps[0][5] = -0.0;
    const std::string path = testing::TempDir() + "workloadFileTest-roundTrip.spwl";
    workload::writeWorkloadFile(path, p);
    const PursuitProblem back = workload::readWorkloadFile(path);
    EXPECT_TRUE(standin::sameResultBits(back, p));
    EXPECT_EQ(back.pairSinSin, p.pairSinSin);
    EXPECT_EQ(back.halfSizes, p.halfSizes);
    EXPECT_EQ(back.stopThreshold, p.stopThreshold);
}

}  // namespace
