/*
 * Checks how occlusion query counts become a visibility value, without a real renderer. A fake
 * renderer supplies the target size, the query switch and the pool of query sets, and a subject
 * supplies a screen rectangle with a query that is already finished. Update scales the passed
 * samples by the area the rectangle covers on the target, stores the result among ten entries and
 * moves the visibility towards their mean.
 */
#include "game/forgeline5/entities/VisibilityEstimator.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::game {
namespace {

struct CountingQuery final : OcclusionQuery {
    int* releases;
    explicit CountingQuery(int* counter) : releases(counter) {}
    void Release() override { ++*releases; }
};

struct FakeRenderer final : VisibilityRenderer {
    // Twice the 800 x 600 of kView in both directions, so a view pixel covers 2 x 2 target pixels.
    std::int32_t width = 1600, height = 1200;
    bool queries = true;
    std::vector<shared_ptr<OcclusionQuerySet>> pool;
    std::int32_t GetTargetWidth() const override { return width; }
    std::int32_t GetTargetHeight() const override { return height; }
    bool SupportsQueries() const override { return queries; }
    std::vector<shared_ptr<OcclusionQuerySet>>& GetQuerySetPool() override { return pool; }
};

// A subject whose set holds one ready query with the given samples passed.
struct Subject {
    VisibilitySubject record;
    shared_ptr<CountingQuery> query;
    // The query holds the address of this member, so a Subject must stay where it was made: a
    // copy's query would still count here.
    int releases = 0;
    explicit Subject(std::uint64_t passed)
    {
        record.rect = {100, 300, 200, 100, 0, true};  // 100 x 200 pixels
        record.querySet = MakeShared<OcclusionQuerySet>();
        query = MakeShared<CountingQuery>(&releases);
        query->ready = true;
        query->result = passed;
        record.querySet->queries.push_back(query);
    }
};

constexpr ViewRect kView{0, 0, 800, 600};
// 100 x (1600 / 800) x 0.175 x 200 x (1200 / 600)
constexpr std::uint64_t kFullArea = 14000;

TEST(VisibilityEstimatorTest, DisabledIsExactlyOneAndDropsTheSet)
{
    FakeRenderer renderer;
    VisibilityEstimator estimator;
    Subject subject(0);
    estimator.Update(true, &subject.record, 0.5f, renderer, kView);
    EXPECT_LT(estimator.GetVisibility(), 1.0f);
    estimator.Update(false, &subject.record, 0.5f, renderer, kView);
    EXPECT_EQ(estimator.GetVisibility(), 1.0f);
    EXPECT_FALSE(subject.record.querySet);
    estimator.Update(true, nullptr, 0.5f, renderer, kView);  // no draw record: nothing
    EXPECT_EQ(estimator.GetVisibility(), 1.0f);
}

TEST(VisibilityEstimatorTest, QuerySetsComeFromThePool)
{
    FakeRenderer renderer;
    VisibilityEstimator estimator;
    VisibilitySubject record;
    renderer.queries = false;
    estimator.Update(true, &record, 0.1f, renderer, kView);
    EXPECT_FALSE(record.querySet);
    EXPECT_TRUE(renderer.pool.empty());

    renderer.queries = true;
    int releases = 0;
    // Both sets go into the pool. busy keeps its local reference and so counts as held, while free
    // gives its own up below and is left to the pool alone, which makes it available.
    auto busy = MakeShared<OcclusionQuerySet>();
    auto free = MakeShared<OcclusionQuerySet>();
    free->queries.push_back(MakeShared<CountingQuery>(&releases));
    free->issued = free->reissued = 0;
    renderer.pool = {busy, free};
    OcclusionQuerySet* freeSet = free.Get();
    free.Reset();
    estimator.Update(true, &record, 0.1f, renderer, kView);
    EXPECT_EQ(record.querySet.Get(), freeSet);
    // The old query is released once and taken out before the set is used again.
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(freeSet->queries.empty());
    EXPECT_EQ(freeSet->issued, 1);
    EXPECT_EQ(freeSet->reissued, 1);

    VisibilitySubject other;  // every set held: a new one joins the pool
    estimator.Update(true, &other, 0.1f, renderer, kView);
    ASSERT_EQ(renderer.pool.size(), 3u);
    EXPECT_EQ(other.querySet.Get(), renderer.pool.back().Get());
}

TEST(VisibilityEstimatorTest, SamplesScaleByTargetAndViewAndStayWithinZeroAndOne)
{
    struct Case {
        std::uint64_t passed;
        ScreenRect rect;
        ViewRect view;
        std::int32_t targetWidth;
        bool sampled;
        float sample;
    };
    const ScreenRect inside{100, 300, 200, 100, 0, true};
    // The full area is 14000, so 7000 samples give 0.5 and 42000 give 3, cut to 1. A target 800
    // wide halves the area to 7000, and 3500 samples again give 0.5. The margin of 10 widens
    // 110..190 to 100..200 and 110..290 to 100..300, the plain rectangle. A rectangle outside the
    // view still stores a sample of 0, whereas an empty view or target stores none.
    const Case cases[] = {
        {kFullArea / 2, inside, kView, 1600, true, 0.5f},
        {kFullArea * 3, inside, kView, 1600, true, 1.0f},                       // clamped
        {kFullArea / 2, {110, 290, 190, 110, 10, true}, kView, 1600, true, 0.5f},  // margin
        {kFullArea / 4, inside, kView, 800, true, 0.5f},                        // half the target width
        {500, {900, 100, 1000, 200, 0, true}, kView, 1600, true, 0.0f},        // outside the view
        {500, {0, 0, 0, 0, 0, false}, kView, 1600, true, 0.0f},                // no rectangle
        {500, inside, {0, 0, 0, 600}, 1600, false, 0.0f},                      // empty view
        {500, inside, kView, 0, false, 0.0f},                                   // empty target
    };
    for (const Case& c : cases) {
        FakeRenderer renderer;
        renderer.width = c.targetWidth;
        VisibilityEstimator estimator;
        Subject subject(c.passed);
        subject.record.rect = c.rect;
        estimator.Update(true, &subject.record, 0.0f, renderer, c.view);
        EXPECT_EQ(estimator.HasSamples(), c.sampled) << c.passed;
        // The mean of ten entries, the other nine still 0.
        EXPECT_NEAR(estimator.GetMean(), c.sample / 10.0f, 1e-6f) << c.passed;
        EXPECT_NEAR(estimator.GetMaximum(), c.sample, 1e-6f);
        EXPECT_GE(estimator.GetMinimum(), 0.0f);
    }
}

TEST(VisibilityEstimatorTest, OneSampleAtMostPerCallAndAHundredTwentyASecond)
{
    FakeRenderer renderer;
    VisibilityEstimator estimator;
    Subject subject(kFullArea);
    estimator.Update(true, &subject.record, 1.0f, renderer, kView);  // a long frame: still one sample
    EXPECT_NEAR(estimator.GetMean(), 0.1f, 1e-6f);
    estimator.Update(true, &subject.record, 0.0f, renderer, kView);  // timer still below 0
    EXPECT_NEAR(estimator.GetMean(), 0.2f, 1e-6f);

    VisibilityEstimator paced;
    std::vector<int> sampledAt;
    float lastMean = 0.0f;
    for (int call = 1; call <= 20; ++call) {
        paced.Update(true, &subject.record, 0.001f, renderer, kView);
        // The samples are all 1 and the entries start at 0, so the mean climbs by 0.1 with each
        // one and a change marks a sampled call. This holds only for the first ten samples.
        if (paced.GetMean() != lastMean)
            sampledAt.push_back(call);
        lastMean = paced.GetMean();
    }
    // Samples are due every 1/120 s, about 8.33 ms. The part of a millisecond overshot in call 9
    // is carried over, which brings the third sample in call 17; a fresh interval from call 9
    // would end in call 18.
    EXPECT_EQ(sampledAt, (std::vector<int>{1, 9, 17}));
}

TEST(VisibilityEstimatorTest, TheValueFallsAtFiveAndRisesAtTwo)
{
    FakeRenderer renderer;
    VisibilityEstimator estimator;
    Subject hidden(0);
    estimator.Update(true, &hidden.record, 0.01f, renderer, kView);
    EXPECT_NEAR(estimator.GetVisibility(), 1.0f - 5.0f * 0.01f, 1e-6f);
    for (int i = 0; i < 2000; ++i)
        estimator.Update(true, &hidden.record, 0.01f, renderer, kView);
    EXPECT_NEAR(estimator.GetVisibility(), 0.0f, 1e-6f);

    Subject seen(kFullArea);
    // Ten samples of 1 replace all ten entries, so the mean is at 1 before the single step below
    // is measured.
    for (int i = 0; i < 10; ++i)
        estimator.Update(true, &seen.record, 1.0f / 120.0f, renderer, kView);
    EXPECT_NEAR(estimator.GetMean(), 1.0f, 1e-6f);
    const float before = estimator.GetVisibility();
    estimator.Update(true, &seen.record, 0.01f, renderer, kView);
    // The rise is proportional to the distance still to go: from 0.5, a step of 0.01 s would add 2
    // x 0.5 x 0.01 = 0.01.
    EXPECT_NEAR(estimator.GetVisibility(), before + 2.0f * (1.0f - before) * 0.01f, 1e-6f);
}

}  // namespace
}  // namespace kor::game
