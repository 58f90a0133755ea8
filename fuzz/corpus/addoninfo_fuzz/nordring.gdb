DepotSuffix = nordring
Name = Nordring Circuit
GroupName = Classic Packs
Credits = credits_nordring.dok
CustomGdb = GameData\Nordring\Nordring.gdb
