"""Prints the catalogues a host reads from the `genres` and `moodboard` modules."""

import genres
import moodboard


def main() -> None:
    print(f"Film genres ({len(genres.MOVIE_GENRES)}):")
    print("  " + ", ".join(genres.MOVIE_GENRES))
    print(f"\nAnimation genres and styles ({len(genres.ANIMATION_GENRES)}):")
    print("  " + ", ".join(genres.ANIMATION_GENRES))
    print(f"\nOutput types ({len(moodboard.OUTPUT_TYPES)}):")
    width = max(map(len, moodboard.OUTPUT_TYPES))
    for name, look in moodboard.OUTPUT_TYPES.items():
        print(f"  {name:<{width}}  {look}")


if __name__ == "__main__":
    main()
