// What the windscreen and the car's dents read: the screen sections of the track's effects
// file, and the bending limits of the car's damage file.
#include <cstdio>
#include <string>

#include "Content.h"

namespace contentgen {

namespace {

std::string Format(const char* format, double a, double b, double c, double d)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

} // namespace

std::string ScreenSectionsText()
{
    // Dirt, spray and cracks have pictures of their own beside the effects file.
    return "\n[RAINSCREEN]\nFrequency=100 StayTime=3.0 FadeTime=1.8\nSize=0.04 SizeVariation=0.3\n"
           "SpeedInfluence=0.00001 StickTime=0.5\n"
           "\n[DIRTSCREEN]\nMinSpeed=10.0 DefaultFrequencyMin=0.01 DefaultFrequencyMax=0.02\n"
           "MaxSpots=60 MaxBugs=10 BugFrequency=0.05 BugSize=0.03\nMinWiperPasses=3 MaxWiperPasses=10\n"
           "Size=0.04 SizeVariation=0.3 FadeInTime=0.5\nDirtTexture=\"screendirt.tga\"\n"
           "\n[SPRAYSCREEN]\nSprayTexture=\"screenspray.tga\"\nFrequency=60 StayTime=1.5 FadeTime=1.0\n"
           "Size=0.1 SizeVariation=0.3\n"
           "\n[STONECHIPS]\nWindowCrackTexture=\"screencrack.tga\"\nWindowCrackMaxVisible=3\n"
           "WindowCrackSize=0.1 WindowCrackSizeVariation=0.3\nMaxAngleInDegrees=45 MaxDistance=50\n"
           "ProbabilityMultiplier=0.2 SpeedInfluence=1 SlipInfluence=10\n"
           "PercentageBody=80 PercentageWindow=18 PercentageWindowCrack=2\n";
}

std::string DentLimitsText(double width, double height, double length)
{
    // Panels bend up to a hand's width; the cabin keeps its shape, and the driver's space
    // is kept clear.
    return "\nDefaultLimit=0.12\nRestrictionLimit=0.03\n" +
           Format("RestrictionSphere=(%.3f,%.3f,%.3f,%.3f)\n", 0.0, height * 0.75, 0.0, width * 0.45) +
           Format("ForceFieldSphere=(%.3f,%.3f,%.3f,%.3f)\n", 0.0, height * 0.5, length * 0.05, width * 0.3);
}

} // namespace contentgen
