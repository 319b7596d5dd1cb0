#pragma once

#include "quor_defs.h"

#include <gtest/gtest.h>

// A fixture for tests of the analysis: the calibration table filled, the
// process-wide analysis state saved before each test and put back after it.
class AnalysisStateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitTipParams();
        m_saved = {last_tip_type, small_particle_mode, adj_scale_max, sample_volume, noise_bin};
    }
    void TearDown() override
    {
        last_tip_type = m_saved.tip;
        small_particle_mode = m_saved.small;
        adj_scale_max = m_saved.xm;
        sample_volume = m_saved.vo;
        noise_bin = m_saved.noise;
    }

    // Makes a test active the way a histogram record does.
    static void Activate(int tip, int small, int xm)
    {
        last_tip_type = tip;
        small_particle_mode = small;
        adj_scale_max = xm;
        set_noise_bin();
    }
    static void Activate(int tip, int small, int xm, float vo)
    {
        sample_volume = vo;
        Activate(tip, small, xm);
    }

private:
    struct
    {
        int tip, small, xm;
        float vo;
        int noise;
    } m_saved{};
};
