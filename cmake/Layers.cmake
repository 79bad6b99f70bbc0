# The product's folders by level. A folder may include its own level and the levels below
# it, never a level above: bytes and calls go down, signals come up.
set(TALMOREN_LEVEL_0 core)
set(TALMOREN_LEVEL_1 ui print)
set(TALMOREN_LEVEL_2 terminal menus about)
set(TALMOREN_LEVEL_3 app)
set(TALMOREN_LEVELS 0 1 2 3)
