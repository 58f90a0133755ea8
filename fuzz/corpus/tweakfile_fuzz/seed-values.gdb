Tweak
{
  bodyMass = 1.2
  brakeTorque = 2
}
