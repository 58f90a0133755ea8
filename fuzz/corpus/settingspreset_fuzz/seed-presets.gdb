SettingsPreset
{
  QRLS_Default
  {
    Name = Default
    Setting = Multiplayer
    Race Laps = 5
    Setting = All
    [Current] Race Laps = "12"
    Damage Multiplier = 40
    Settings Type = 4
  }
  Other
  {
    Setting = Nowhere
    HUD = 9
    Master Volume = 0.5
  }
}
