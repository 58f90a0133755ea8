Tweak
{
}
